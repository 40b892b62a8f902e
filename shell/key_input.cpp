// SPDX-License-Identifier: Apache-2.0
// Keys, characters and focus from the windows to the server: which key is which server
// key, the characters typed in between, and the hotkey that toggles full screen.
#include "shell/key_input.h"

#include <bitset>

#include "gfx/view_state.h"
#include "rdp/input.h"
#include "rdp/session.h"
#include "shell/full_screen.h"
#include "shell/shell_state.h"

namespace {

constexpr lresult CONSUMED = 0, DECLINED = 1;
constexpr uint16_t E = KEY_EXTENDED;

struct server_key {
  uint8_t virtual_key;
  uint16_t key;
};

// The keys that go as keys. Right Ctrl, right Alt and the pad's Enter are their left or
// main key with the extended bit of the message; the right Shift has a code of its own.
constexpr server_key server_keys[] = {
    {VK_BACK, 0x0E},       {VK_TAB, 0x0F},        {VK_RETURN, 0x1C},     {VK_SHIFT, 0x2A},
    {VK_CONTROL, 0x1D},    {VK_MENU, 0x38},       {VK_ESCAPE, 0x01},     {0x21, 0x49 | E},
    {0x22, 0x51 | E},      {0x23, 0x4F | E},      {0x24, 0x47 | E},      {0x25, 0x4B | E},
    {0x26, 0x48 | E},      {0x27, 0x4D | E},      {0x28, 0x50 | E},      {0x2A, 0x37 | E},
    {0x2D, 0x52 | E},      {0x2E, 0x53 | E},      {VK_LWIN, 0x5B | E},   {VK_RWIN, 0x5C | E},
    {VK_APPS, 0x5D | E},   {0x60, 0x52},          {0x61, 0x4F},          {0x62, 0x50},
    {0x63, 0x51},          {0x64, 0x4B},          {0x65, 0x4C},          {0x66, 0x4D},
    {0x67, 0x47},          {0x68, 0x48},          {0x69, 0x49},          {0x6A, 0x37},
    {0x6B, 0x4E},          {0x6D, 0x4A},          {VK_DECIMAL, 0x53},    {0x6F, 0x35 | E},
    {0x70, 0x3B},          {0x71, 0x3C},          {0x72, 0x3D},          {0x73, 0x3E},
    {0x74, 0x3F},          {0x75, 0x40},          {0x76, 0x41},          {0x77, 0x42},
    {0x78, 0x43},          {0x79, 0x44},          {0x7A, 0x57},          {0x7B, 0x58},
    {VK_NUMLOCK, 0x45},    {VK_SCROLL, 0x46},
};
// Caps Lock stays with the user's keyboard: its characters come typed as they are, and the
// server's own Caps Lock would turn them round.

constexpr uint16_t CTRL_KEYS[] = {0x1D, 0x1D | E}, ALT_KEYS[] = {0x38, 0x38 | E};
constexpr uint16_t PRINT = 0x37 | E, SYSRQ = 0x54;

// In landscape the device is turned a quarter: left, up, right, down (0x25..0x28) become
// up, right, down, left.
constexpr uint8_t landscape_arrows[4] = {0x26, 0x27, 0x28, 0x25};

int held(const uint16_t (&keys)[2]) { return server_key_held(keys[0]) || server_key_held(keys[1]); }

// The record's number for a local key: its virtual key, the second key of a pair 256 on.
unsigned local_key(wparam vk, lparam l) {
  int second = (l & KEY_LPARAM_EXTENDED) || ((l >> KEY_LPARAM_SCANCODE_SHIFT) & 0xFF) == 0x36;
  return static_cast<unsigned>((vk & 0xFF) + (second ? 256 : 0));
}

uint16_t server_key_of(wparam vk, lparam l) {
  if (view_state.landscape && vk >= 0x25 && vk <= 0x28) vk = landscape_arrows[vk - 0x25];
  if (((l >> KEY_LPARAM_SCANCODE_SHIFT) & 0xFF) == 0x36) return 0x36;  // the right Shift
  for (const server_key& k : server_keys) {
    if (k.virtual_key != vk) continue;
    uint16_t key = k.key | ((l & KEY_LPARAM_EXTENDED) ? E : 0);
    // With Alt, Print is SysRq, a key of its own.
    return key == PRINT && held(ALT_KEYS) ? SYSRQ : key;
  }
  return 0;
}

// Pause has no release: it goes as Ctrl with the E1 prefix and Num Lock, down and up.
void send_pause() {
  if (!input_ready()) return;
  key_event(0x1D | KEY_EXTENDED1, 1);
  key_event(0x45, 1);
  key_event(0x1D | KEY_EXTENDED1, 0);
  key_event(0x45, 0);
}

// The lock states of the user's keyboard that the server follows (TS_SYNC_* bits). Caps
// Lock is left off at the server, as above.
uint32_t local_toggles() {
  return (key_toggled(VK_SCROLL) ? 1u : 0u) | (key_toggled(VK_NUMLOCK) ? 2u : 0u);
}

// The user's keys that are down now, by the record's number (the keyboard's state, not the
// server's: a key taken by the full-screen hotkey is down too).
std::bitset<512> keys_down;

// Return, Tab, Backspace and Esc also type a character, which went as the key already (or
// toggled full screen). The same characters from Ctrl and a letter (Ctrl+M is 13) or from
// the password typing have no such key down.
int went_as_key(uint32_t c) {
  if (c != 13 && c != 9 && c != 8 && c != 27) return 0;
  wparam vk = c == 13 ? VK_RETURN : c == 9 ? VK_TAB : c == 8 ? VK_BACK : VK_ESCAPE;
  return keys_down[vk] || keys_down[vk + 256];
}

}  // namespace

lresult key_down_input(window_handle, uint32_t, wparam w, lparam l) {
  if (shell_state.modal_open) return DECLINED;
  keys_down[local_key(w, l)] = true;
  if (w == VK_RETURN && held(CTRL_KEYS) && held(ALT_KEYS)) {
    full_screen_toggle();
    return CONSUMED;
  }
  if (w == VK_PAUSE) {
    send_pause();
    return CONSUMED;
  }
  key_down(local_key(w, l), server_key_of(w, l));
  return CONSUMED;
}

lresult key_up_input(window_handle, uint32_t, wparam w, lparam l) {
  if (shell_state.modal_open) return DECLINED;
  keys_down[local_key(w, l)] = false;
  key_up(local_key(w, l));
  return CONSUMED;
}

lresult char_input(window_handle, uint32_t, wparam w, lparam) {
  if (shell_state.modal_open) return DECLINED;
  if (!session_active) return CONSUMED;
  uint32_t c = static_cast<uint32_t>(w);
  if (went_as_key(c)) return CONSUMED;
  int sent = shortcut_modifier_held() ? type_shortcut_character(c) : type_character(c);
  if (!sent) message_beep();
  return CONSUMED;
}

lresult focus_gained_input(window_handle, uint32_t, wparam, lparam) {
  input_local_toggles = local_toggles();
  input_synchronize(input_local_toggles);
  full_screen_keep_grab();
  return CONSUMED;
}

lresult focus_lost_input(window_handle, uint32_t, wparam, lparam) {
  keys_down.reset();  // their releases go elsewhere
  release_held_input();
  return CONSUMED;
}
