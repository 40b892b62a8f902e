// SPDX-License-Identifier: Apache-2.0
// The FLTK backend's key translation without FLTK event state: an FLTK key code (the X11
// keysym for the keys named here) as the Windows virtual key and the characters typed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// A message the backend posts to the window a toolkit event was for.
struct window_message {
  uint32_t message;
  wparam w;
  lparam l;
  bool operator==(const window_message&) const = default;
};

// The virtual-key code of an FLTK key; 0 for a key the device does not have.
uint32_t fltk_virtual_key(int key);
// The bits of a key message's l that tell the two keys of one virtual key apart: the
// extended bit for right Ctrl, right Alt and AltGr, the numeric pad's Enter; the scancode
// 0x36 for the right Shift. 0 for every other key.
uint32_t fltk_key_position(int key);
// The WM_CHAR characters of a key-down: `text` is what FLTK reports typed (UTF-8, may be
// null), `ctrl_held` whether Ctrl was down, `alt_or_meta_held` whether Alt or a Windows
// key was. Under those modifiers a key whose text is a control character (or none) types
// its own character, so the shortcut names its key; Ctrl with a letter stays its control
// character.
std::u32string fltk_typed_characters(int key, bool ctrl_held, const char* text,
                                     bool alt_or_meta_held = false);
// The messages of one key event: down (FL_KEYDOWN, 1) or up (FL_KEYUP, 0) of `key` with
// the modifiers held and the text typed. WM_KEYDOWN (auto-repeat marked) and the WM_CHARs
// of a key-down; WM_KEYUP only for a key whose key-down went (FLTK repeats the last text
// on key-up, and focus changes can swallow a key-down).
std::vector<window_message> fltk_key_messages(int down, int key, bool ctrl_held,
                                              bool alt_or_meta_held, const char* text);
