// SPDX-License-Identifier: Apache-2.0
// The FLTK backend's key translation, key by key: the X11 keysym FLTK reports, the Windows
// virtual key the handlers get and the characters typed. The expected codes are written
// out, not derived, so a swapped pair or a range shifted by one shows as a failing row.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/fltk/fltk_keys.h"

namespace {

struct key_case {
  const char* name;
  int keysym;
  bool ctrl;
  const char* text;  // what FLTK reports typed
  uint32_t virtual_key;
  std::u32string typed;
};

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
    {"left Windows key", XK_Super_L, false, "", 0x5B, U""},
    {"right Windows key", XK_Super_R, false, "", 0x5C, U""},
    {"left Meta (a Windows key)", XK_Meta_L, false, "", 0x5B, U""},
    {"Menu", XK_Menu, false, "", 0x5D, U""},
    {"Num Lock", XK_Num_Lock, false, "", 0x90, U""},
    {"Scroll Lock", XK_Scroll_Lock, false, "", 0x91, U""},
    {"Pause", XK_Pause, false, "", 0x13, U""},
    {"Caps Lock", XK_Caps_Lock, false, "", 0x14, U""},
    {"AltGr", XK_ISO_Level3_Shift, false, "", 0x12, U""},
    {"keypad decimal point", XK_KP_Decimal, false, ".", 0x6E, U""},
};

TEST(fltk_keys, KeysTranslateToTheirVirtualKeysAndCharacters) {
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fltk_virtual_key(c.keysym), c.virtual_key);
    EXPECT_EQ(fltk_typed_characters(c.keysym, c.ctrl, c.text), c.typed);
  }
}

// The two keys of one virtual key are told apart in the message's l, as the handlers read it.
TEST(fltk_keys, TheSecondKeyOfAPairIsMarked) {
  const struct {
    int keysym;
    uint32_t position;
  } rows[] = {
      {XK_Control_R, 1u << 24}, {XK_Alt_R, 1u << 24},     {XK_ISO_Level3_Shift, 1u << 24},
      {XK_KP_Enter, 1u << 24},  {XK_Shift_R, 0x36u << 16}, {XK_Control_L, 0},
      {XK_Alt_L, 0},            {XK_Shift_L, 0},           {XK_Return, 0},
  };
  for (const auto& r : rows) EXPECT_EQ(fltk_key_position(r.keysym), r.position) << r.keysym;
}

// Under Ctrl, Alt or a Windows key a key whose text is a control character (or none) types
// its own character, so the shortcut names it; Ctrl and a letter stay its control character.
TEST(fltk_keys, UnderAShortcutModifierAKeyTypesItsOwnCharacter) {
  const struct {
    const char* name;
    int keysym;
    bool ctrl, alt;
    const char* text;
    std::u32string typed;
  } rows[] = {
      {"Alt+f", XK_f, false, true, "f", U"f"},
      {"Ctrl+[", XK_bracketleft, true, false, "\x1b", U"["},
      {"Ctrl+Shift+X", XK_x, true, false, "\x18", U"\x18"},
      {"Ctrl+1 without text", XK_1, true, false, "", U"1"},
      {"Windows+e", XK_e, false, true, "e", U"e"},
      {"Alt+F1", XK_F1, false, true, "", U""},
      {"[ without modifiers and a control text", XK_bracketleft, false, false, "\x1b", U""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(fltk_typed_characters(r.keysym, r.ctrl, r.text, r.alt), r.typed);
  }
}

// A repeated key-down says so (bit 30); a key-up goes only for a key whose key-down went.
TEST(fltk_keys, KeyMessagesMarkRepeatsAndReleaseOnlyWhatWentDown) {
  using m = std::vector<window_message>;
  const struct {
    int down, keysym;
    const char* text;
    m messages;
  } steps[] = {
      {1, XK_Left, "", m{{WM_KEYDOWN, 0x25, 1}}},
      {1, XK_Left, "", m{{WM_KEYDOWN, 0x25, lparam(1 | 1u << 30)}}},
      {0, XK_Left, "", m{{WM_KEYUP, 0x25, lparam(0xC0000001u)}}},
      {0, XK_Left, "", m{}},
      {0, XK_Control_R, "", m{}},
      {1, XK_Control_R, "", m{{WM_KEYDOWN, 0x11, lparam(1 | 1u << 24)}}},
      {1, XK_Control_L, "", m{{WM_KEYDOWN, 0x11, 1}}},  // the other of the pair: no repeat
      {0, XK_Control_R, "", m{{WM_KEYUP, 0x11, lparam(0xC1000001u)}}},
      {0, XK_Control_L, "", m{{WM_KEYUP, 0x11, lparam(0xC0000001u)}}},
      {1, XK_a, "a", m{{WM_KEYDOWN, 0x41, 1}, {WM_CHAR, 'a', 1}}},
      {0, XK_a, "a", m{{WM_KEYUP, 0x41, lparam(0xC0000001u)}}},
      {1, XK_eacute, "\xc3\xa9", m{{WM_CHAR, 0xE9, 1}}},
      {0, XK_eacute, "\xc3\xa9", m{}},
  };
  for (size_t i = 0; i < std::size(steps); i++)
    EXPECT_EQ(fltk_key_messages(steps[i].down, steps[i].keysym, false, false, steps[i].text),
              steps[i].messages)
        << i;
}

}  // namespace
