// SPDX-License-Identifier: Apache-2.0
// Keys from FLTK as the window messages the handlers expect: WM_KEYDOWN/WM_KEYUP with
// Windows virtual-key codes, WM_CHAR with the typed character.
#include <FL/Fl.H>

#include "platform/fltk/fltk_internal.h"
#include "platform/fltk/fltk_keys.h"

namespace {

struct key_entry {
  int fltk_key;
  uint32_t virtual_key;
};

constexpr key_entry virtual_keys[] = {
    {FL_Left, 0x25},      {FL_Up, 0x26},        {FL_Right, 0x27},     {FL_Down, 0x28},
    {FL_Enter, 0x0D},     {FL_KP_Enter, 0x0D},  {FL_Escape, 0x1B},    {FL_Tab, 0x09},
    {FL_BackSpace, 0x08}, {FL_Delete, 0x2E},    {FL_Insert, 0x2D},    {FL_Home, 0x24},
    {FL_End, 0x23},       {FL_Page_Up, 0x21},   {FL_Page_Down, 0x22}, {FL_Shift_L, 0x10},
    {FL_Shift_R, 0x10},   {FL_Control_L, 0x11}, {FL_Control_R, 0x11}, {FL_Alt_L, 0x12},
    {FL_Alt_R, 0x12},     {' ', 0x20},
};

// Keys whose character is a control character of their own.
constexpr key_entry control_characters[] = {
    {FL_Enter, 13}, {FL_KP_Enter, 13}, {FL_BackSpace, 8}, {FL_Tab, 9}, {FL_Escape, 27},
};

// The numeric pad: its digits and operators as the device's pad keys, not as typed text.
constexpr key_entry pad_keys[] = {
    {FL_KP + '*', 0x6A}, {FL_KP + '+', 0x6B}, {FL_KP + '-', 0x6D}, {FL_KP + '/', 0x6F},
};

int is_pad_key(int key) {
  if (key >= FL_KP + '0' && key <= FL_KP + '9') return 1;
  for (const key_entry& e : pad_keys)
    if (e.fltk_key == key) return 1;
  return 0;
}

// A key-up goes only to a key whose key-down was sent (FLTK repeats the last text on
// key-up, and focus changes can swallow a key-down).
uint8_t key_is_down[256];

}  // namespace

uint32_t fltk_virtual_key(int key) {
  if (key >= FL_KP + '0' && key <= FL_KP + '9')
    return static_cast<uint32_t>(0x60 + key - FL_KP - '0');
  for (const key_entry& e : pad_keys)
    if (e.fltk_key == key) return e.virtual_key;
  if (key == FL_Print) return 0x2A;
  if (key >= 'a' && key <= 'z') return static_cast<uint32_t>(key - 'a' + 'A');
  if (key >= '0' && key <= '9') return static_cast<uint32_t>(key);
  if (key > FL_F && key <= FL_F + 12) return static_cast<uint32_t>(0x70 + key - FL_F - 1);
  for (const key_entry& e : virtual_keys)
    if (e.fltk_key == key) return e.virtual_key;
  return 0;
}

std::u32string fltk_typed_characters(int key, bool ctrl_held, const char* text) {
  if (is_pad_key(key)) return {};
  // Ctrl with a letter types its control character (Ctrl+C is 3), as the device delivers it.
  if (ctrl_held && key >= 'a' && key <= 'z') return {static_cast<char32_t>(key - 'a' + 1)};
  for (const key_entry& e : control_characters)
    if (e.fltk_key == key) return {static_cast<char32_t>(e.virtual_key)};
  std::u16string wide = utf8_to_wide(text ? text : "");
  std::u32string typed;
  for (size_t i = 0; i < wide.size();) {
    char32_t c = next_code_point(wide, &i);
    if (c < 32 || c == 127) continue;  // control characters are not typed text
    typed.push_back(c);
  }
  return typed;
}

int fltk_deliver_key(window_handle window, int event) {
  if (!platform_window_alive(window)) return 0;
  int key = Fl::event_key();
  uint32_t vk = fltk_virtual_key(key);
  if (event == FL_KEYDOWN) {
    if (vk) {
      post_message(window, WM_KEYDOWN, vk, 1);
      key_is_down[vk] = 1;
    }
    bool ctrl = Fl::event_state() & FL_CTRL;
    for (char32_t c : fltk_typed_characters(key, ctrl, Fl::event_text()))
      post_message(window, WM_CHAR, c, 1);
    return 1;
  }
  if (event == FL_KEYUP) {
    if (vk && key_is_down[vk]) {
      key_is_down[vk] = 0;
      post_message(window, WM_KEYUP, vk, static_cast<lparam>(0xC0000001u));
    }
    return 1;
  }
  return 0;
}
