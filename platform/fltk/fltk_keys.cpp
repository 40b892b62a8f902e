// SPDX-License-Identifier: Apache-2.0
// Keys from FLTK as the window messages the handlers expect: WM_KEYDOWN/WM_KEYUP with
// Windows virtual-key codes, WM_CHAR with the typed character.
#include <FL/Fl.H>

#include "platform/fltk/fltk_internal.h"
#include "platform/fltk/fltk_keys.h"

namespace {

// Keysyms FLTK has no name for: the Windows keys as some keymaps name them, and AltGr.
constexpr int XK_SUPER_L = 0xFFEB, XK_SUPER_R = 0xFFEC;
constexpr int XK_ISO_LEVEL3_SHIFT = 0xFE03, XK_MODE_SWITCH = 0xFF7E;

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
    {FL_Alt_R, 0x12},     {' ', 0x20},          {FL_Meta_L, VK_LWIN}, {FL_Meta_R, VK_RWIN},
    {XK_SUPER_L, VK_LWIN}, {XK_SUPER_R, VK_RWIN}, {FL_Menu, VK_APPS}, {FL_Num_Lock, VK_NUMLOCK},
    {FL_Scroll_Lock, VK_SCROLL}, {FL_Pause, VK_PAUSE}, {FL_Caps_Lock, VK_CAPITAL},
    {XK_ISO_LEVEL3_SHIFT, VK_MENU}, {XK_MODE_SWITCH, VK_MENU},
};

// The second key of a pair: its extended bit, or the right Shift's scancode.
constexpr key_entry key_positions[] = {
    {FL_Control_R, uint32_t(KEY_LPARAM_EXTENDED)},
    {FL_Alt_R, uint32_t(KEY_LPARAM_EXTENDED)},
    {XK_ISO_LEVEL3_SHIFT, uint32_t(KEY_LPARAM_EXTENDED)},
    {XK_MODE_SWITCH, uint32_t(KEY_LPARAM_EXTENDED)},
    {FL_KP_Enter, uint32_t(KEY_LPARAM_EXTENDED)},
    {FL_Shift_R, 0x36u << KEY_LPARAM_SCANCODE_SHIFT},
};

// Keys whose character is a control character of their own.
constexpr key_entry control_characters[] = {
    {FL_Enter, 13}, {FL_KP_Enter, 13}, {FL_BackSpace, 8}, {FL_Tab, 9}, {FL_Escape, 27},
};

// The numeric pad: its digits and operators as the device's pad keys, not as typed text.
constexpr key_entry pad_keys[] = {
    {FL_KP + '*', 0x6A}, {FL_KP + '+', 0x6B},        {FL_KP + '-', 0x6D},
    {FL_KP + '/', 0x6F}, {FL_KP + '.', VK_DECIMAL},
};

int is_pad_key(int key) {
  if (key >= FL_KP + '0' && key <= FL_KP + '9') return 1;
  for (const key_entry& e : pad_keys)
    if (e.fltk_key == key) return 1;
  return 0;
}

// The keys whose key-down went, by virtual key, the second key of a pair 256 further.
uint8_t key_is_down[512];

// A printable character of the ANSI range: what a key of its own types.
bool printable(int key) { return (key >= 0x20 && key < 0x7F) || (key >= 0xA0 && key <= 0xFF); }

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

uint32_t fltk_key_position(int key) {
  for (const key_entry& e : key_positions)
    if (e.fltk_key == key) return e.virtual_key;
  return 0;
}

std::u32string fltk_typed_characters(int key, bool ctrl_held, const char* text,
                                     bool alt_or_meta_held) {
  if (is_pad_key(key)) return {};
  // Ctrl with a letter types its control character (Ctrl+C is 3), as the device delivers it.
  if (ctrl_held && key >= 'a' && key <= 'z') return {static_cast<char32_t>(key - 'a' + 1)};
  for (const key_entry& e : control_characters)
    if (e.fltk_key == key) return {static_cast<char32_t>(e.virtual_key)};
  bool shortcut = ctrl_held || alt_or_meta_held;
  if (shortcut && printable(key) && (!text || static_cast<unsigned char>(text[0]) < 0x20))
    return {static_cast<char32_t>(key)};
  std::u16string wide = utf8_to_wide(text ? text : "");
  std::u32string typed;
  for (size_t i = 0; i < wide.size();) {
    char32_t c = next_code_point(wide, &i);
    if (c < 32 || c == 127) continue;  // control characters are not typed text
    typed.push_back(c);
  }
  return typed;
}

std::vector<window_message> fltk_key_messages(int down, int key, bool ctrl_held,
                                              bool alt_or_meta_held, const char* text) {
  uint32_t vk = fltk_virtual_key(key);
  uint32_t position = fltk_key_position(key);
  uint8_t& is_down = key_is_down[vk + (position ? 256 : 0)];
  std::vector<window_message> out;
  if (!down) {
    if (vk && is_down) out.push_back({WM_KEYUP, vk, static_cast<lparam>(0xC0000001u | position)});
    is_down = 0;
    return out;
  }
  if (vk) out.push_back({WM_KEYDOWN, vk, static_cast<lparam>(1u | position | (is_down ? 1u << 30 : 0))});
  is_down = vk != 0;
  for (char32_t c : fltk_typed_characters(key, ctrl_held, text, alt_or_meta_held))
    out.push_back({WM_CHAR, c, 1});
  return out;
}

int fltk_deliver_key(window_handle window, int event) {
  if (!platform_window_alive(window) || (event != FL_KEYDOWN && event != FL_KEYUP)) return 0;
  int state = Fl::event_state();
  for (const window_message& m :
       fltk_key_messages(event == FL_KEYDOWN, Fl::event_key(), state & FL_CTRL,
                         state & (FL_ALT | FL_META), Fl::event_text()))
    post_message(window, m.message, m.w, m.l);
  return 1;
}
