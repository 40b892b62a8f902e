// SPDX-License-Identifier: Apache-2.0
// The FLTK backend's key translation without FLTK event state: an FLTK key code (the X11
// keysym for the keys named here) as the Windows virtual key and the characters typed.
#pragma once

#include <cstdint>
#include <string>

// The virtual-key code of an FLTK key; 0 for a key the device does not have.
uint32_t fltk_virtual_key(int key);
// The WM_CHAR characters of a key-down: `text` is what FLTK reports typed (UTF-8, may be
// null), `ctrl_held` whether Ctrl was down.
std::u32string fltk_typed_characters(int key, bool ctrl_held, const char* text);
