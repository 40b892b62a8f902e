// SPDX-License-Identifier: Apache-2.0
// The FLTK backend's key translation, key by key: the X11 keysym FLTK reports, the Windows
// virtual key the handlers get and the characters typed. The expected codes are written
// out, not derived, so a swapped pair or a range shifted by one shows as a failing row.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/fltk/fltk_keys.h"

namespace {

// One table drives the whole test: a row holds a key event as FLTK reports it and the two answers
// expected for it. The loop hands the keysym alone to fltk_virtual_key, and the keysym, the Ctrl
// state and the text to fltk_typed_characters. The two answers are independent, so a key may have
// a virtual key without characters, or characters without a virtual key. Rows share no state and
// can stand in any order.
struct key_case {
  const char* name;
  int keysym;
  bool ctrl;
  // UTF-8, and possibly null: the "no text" row passes nullptr and expects an empty string back.
  const char* text;  // what FLTK reports typed
  // 0 means that the key has no virtual key, as for F13 and e acute; the latter still types its
  // character.
  uint32_t virtual_key;
  // Whole code points, not UTF-16 units: the four bytes f0 9f 98 80 become the single element
  // U+1F600.
  std::u32string typed;
};

// The typed column is no mere decoding of the text. Delete reports 7f and keypad 0 reports "0",
// yet both expect no characters, only 0x2E and 0x60. Shift changes the text from "a" to "A" but
// leaves the virtual key at 0x41, and left and right modifiers share one code.
const key_case cases[] = {
    {"Left", XK_Left, false, "", 0x25, U""},
    {"Up", XK_Up, false, "", 0x26, U""},
    {"Right", XK_Right, false, "", 0x27, U""},
    {"Down", XK_Down, false, "", 0x28, U""},
    {"F1", XK_F1, false, "", 0x70, U""},
    {"F2", XK_F2, false, "", 0x71, U""},
    {"F3", XK_F3, false, "", 0x72, U""},
    {"F4", XK_F4, false, "", 0x73, U""},
    {"F5", XK_F5, false, "", 0x74, U""},
    {"F6", XK_F6, false, "", 0x75, U""},
    {"F7", XK_F7, false, "", 0x76, U""},
    {"F8", XK_F8, false, "", 0x77, U""},
    {"F9", XK_F9, false, "", 0x78, U""},
    {"F10", XK_F10, false, "", 0x79, U""},
    {"F11", XK_F11, false, "", 0x7A, U""},
    {"F12", XK_F12, false, "", 0x7B, U""},
    {"F13 (none on the device)", XK_F13, false, "", 0, U""},
    {"Escape", XK_Escape, false, "\x1b", 0x1B, U"\x1b"},
    {"Return", XK_Return, false, "\r", 0x0D, U"\r"},
    {"keypad Enter", XK_KP_Enter, false, "\r", 0x0D, U"\r"},
    {"BackSpace", XK_BackSpace, false, "\b", 0x08, U"\b"},
    {"Tab", XK_Tab, false, "\t", 0x09, U"\t"},
    {"Insert", XK_Insert, false, "", 0x2D, U""},
    {"Delete", XK_Delete, false, "\x7f", 0x2E, U""},
    {"Home", XK_Home, false, "", 0x24, U""},
    {"End", XK_End, false, "", 0x23, U""},
    {"Page Up", XK_Prior, false, "", 0x21, U""},
    {"Page Down", XK_Next, false, "", 0x22, U""},
    {"Print", XK_Print, false, "", 0x2A, U""},
    {"keypad 0", XK_KP_0, false, "0", 0x60, U""},
    {"keypad 1", XK_KP_1, false, "1", 0x61, U""},
    {"keypad 5", XK_KP_5, false, "5", 0x65, U""},
    {"keypad 9", XK_KP_9, false, "9", 0x69, U""},
    {"keypad *", XK_KP_Multiply, false, "*", 0x6A, U""},
    {"keypad +", XK_KP_Add, false, "+", 0x6B, U""},
    {"keypad -", XK_KP_Subtract, false, "-", 0x6D, U""},
    {"keypad /", XK_KP_Divide, false, "/", 0x6F, U""},
    {"left Shift", XK_Shift_L, false, "", 0x10, U""},
    {"right Shift", XK_Shift_R, false, "", 0x10, U""},
    {"left Ctrl", XK_Control_L, false, "", 0x11, U""},
    {"right Ctrl", XK_Control_R, false, "", 0x11, U""},
    {"left Alt", XK_Alt_L, false, "", 0x12, U""},
    {"right Alt", XK_Alt_R, false, "", 0x12, U""},
    {"space", XK_space, false, " ", 0x20, U" "},
    {"a", XK_a, false, "a", 0x41, U"a"},
    {"a with Shift", XK_a, false, "A", 0x41, U"A"},
    {"z", XK_z, false, "z", 0x5A, U"z"},
    {"Ctrl+C", XK_c, true, "\x03", 0x43, U"\x03"},
    {"0", XK_0, false, "0", 0x30, U"0"},
    {"7", XK_7, false, "7", 0x37, U"7"},
    {"Ctrl+7 (no control character)", XK_7, true, "7", 0x37, U"7"},
    {"e acute (no key of its own)", XK_eacute, false, "\xc3\xa9", 0, U"\u00e9"},
    {"text beyond 16 bits", XK_a, false, "\xf0\x9f\x98\x80", 0x41, U"\U0001F600"},
    {"no text", XK_a, false, nullptr, 0x41, U""},
};

TEST(fltk_keys, KeysTranslateToTheirVirtualKeysAndCharacters) {
  for (const key_case& c : cases) {
    // Both expectations print only values, so the trace is what names the failing row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fltk_virtual_key(c.keysym), c.virtual_key);
    EXPECT_EQ(fltk_typed_characters(c.keysym, c.ctrl, c.text), c.typed);
  }
}

}  // namespace
