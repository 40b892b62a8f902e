// SPDX-License-Identifier: Apache-2.0
// Keyboard translation: a typed character becomes the key events that type it on the
// server's keyboard layout (session_opts.server_keyboard). UI thread only.
#pragma once

#include <array>
#include <cstdint>

// Bits of a table entry above the scancode (bits 0-7: scancode, or with KEY_ALT_CODE the
// character's number in OEM code page 437). An entry of 0: the character cannot be typed.
enum : uint32_t {
  KEY_SHIFT = 0x1000,
  KEY_ALTGR = 0x2000,
  KEY_ACUTE = 0x4000,
  KEY_GRAVE = 0x8000,
  KEY_DIAERESIS = 0x10000,
  KEY_TILDE = 0x20000,
  KEY_CIRCUMFLEX = 0x40000,
  KEY_ALT_CODE = 0x80000,
};

using keyboard_table = std::array<uint32_t, 256>;

// The table of each server keyboard: 0 US International, 1 English (US), 2 Danish.
extern const keyboard_table keyboard_tables[3];

// Sends the key events of character c (its low 8 bits) on session_opts.server_keyboard:
// called by the character input once with pressed 1, then with pressed 0. control: c is a control
// character (Ctrl held), looked up as c + 0x60. An entry of 0 sends nothing.
void translate_char(uint32_t c, int control, int pressed);
