// Input PDUs and the events built on them: stylus taps and drags as mouse events (or
// panning), device keys as scancodes, typed characters through the keyboard translation.
#include "rdp/input.h"

#include <iterator>

#include "gfx/view_state.h"
#include "rdp/session.h"
#include "rdp/keyboard.h"
#include "rdp/share.h"
#include "shell/command_line.h"
#include "shell/settings.h"
#include "shell/shell_state.h"

int32_t pan_anchor_x = 0, pan_anchor_y = 0;

namespace {

constexpr uint8_t PDU_INPUT = 0x1C;
constexpr uint16_t INPUT_KEYBOARD = 4, INPUT_MOUSE = 0x8001;
constexpr uint16_t KEY_RELEASED = 0xC000;
constexpr uint64_t FILE_TIME_1970 = 0x019DB1DED53E8000ULL;
constexpr int DESKTOP_W = 800, DESKTOP_H = 600;
constexpr lresult CONSUMED = 0, DECLINED = 1;

// Pointer flags by mouse_action (the double click is four left button events).
constexpr uint16_t pointer_flags[] = {0x0800, 0x9000, 0x1000, 0xA000, 0x2000};

}  // namespace

void input_event_send(uint32_t time, uint16_t message_type, uint16_t a, uint16_t b, uint16_t c) {
  stream& s = data_pdu_begin(16);
  out_u16_le(s, 1);  // number of events
  out_u16_le(s, 0);  // pad
  out_u32_le(s, time);
  out_u16_le(s, message_type);
  out_u16_le(s, a);
  out_u16_le(s, b);
  out_u16_le(s, c);
  out_finish(s);
  data_pdu_send(s, PDU_INPUT);
}

uint32_t event_time() {
  return static_cast<uint32_t>((system_time_as_file_time() - FILE_TIME_1970) / 10000000ULL);
}

void key_event(uint8_t scancode, int pressed) {
  input_event_send(event_time(), INPUT_KEYBOARD, pressed ? 0 : KEY_RELEASED, scancode, 0);
}

void mouse_event(desktop_point at, mouse_action action) {
  uint16_t x = static_cast<uint16_t>(at.x), y = static_cast<uint16_t>(at.y);
  if (action != MOUSE_DOUBLE_CLICK) {
    input_event_send(event_time(), INPUT_MOUSE, pointer_flags[action], x, y);
    return;
  }
  for (int i = 0; i < 2; i++) {
    input_event_send(event_time(), INPUT_MOUSE, pointer_flags[MOUSE_LEFT_PRESS], x, y);
    input_event_send(event_time(), INPUT_MOUSE, pointer_flags[MOUSE_LEFT_RELEASE], x, y);
  }
}

desktop_point screen_to_desktop(int x, int y) {
  const view_state_record& v = view_state;
  if (x > v.view_width) x = v.view_width;
  if (y > v.view_height) y = v.view_height;
  // Guards against a zero divisor; the settings keep these positive.
  int z = v.zoom_factor > 0 ? v.zoom_factor : 30;
  int vw = v.view_width > 0 ? v.view_width : 1, vh = v.view_height > 0 ? v.view_height : 1;
  switch (v.zoom_mode * 2 + (v.landscape ? 1 : 0)) {
    case 2: return {x + v.scroll_x, y + v.scroll_y};
    case 3: return {DESKTOP_W - v.scroll_y - y, x + v.scroll_x};
    case 4: return {x * 30 / z + v.scroll_x, y * 30 / z + v.scroll_y};
    case 5: return {DESKTOP_W - y * 30 / z - v.scroll_y, x * 30 / z + v.scroll_x};
    case 6: return {x * DESKTOP_W / vw, y * DESKTOP_H / vh};
    case 7: return {DESKTOP_W - y * DESKTOP_W / vh, x * DESKTOP_H / vw};
    default: return {x, y};
  }
}

namespace {

// The point of a stylus message. The coordinates are signed: a drag captured beyond the
// window's left or top edge reports negative values; panning follows them, a mouse event
// is sent at the edge.
struct window_point {
  int x, y;
};

window_point point_of(lparam l) {
  return {static_cast<int16_t>(l & 0xFFFF), static_cast<int16_t>((l >> 16) & 0xFFFF)};
}

desktop_point desktop_of(lparam l) {
  window_point p = point_of(l);
  return screen_to_desktop(p.x < 0 ? 0 : p.x, p.y < 0 ? 0 : p.y);
}

}  // namespace

lresult stylus_down_input(window_handle, uint32_t, wparam, lparam l) {
  if (shell_state.modal_open) return DECLINED;
  if (!session_active || shell_state.right_click_next) return CONSUMED;
  if (shell_state.pan_mode) {
    window_point p = point_of(l);
    pan_anchor_x = p.x;
    pan_anchor_y = p.y;
    return CONSUMED;
  }
  mouse_event(desktop_of(l), MOUSE_LEFT_PRESS);
  return CONSUMED;
}

lresult stylus_up_input(window_handle, uint32_t, wparam, lparam l) {
  if (!session_active || shell_state.pan_mode) return CONSUMED;
  desktop_point at = desktop_of(l);
  if (shell_state.right_click_next) {
    shell_state.right_click_next = 0;
    mouse_event(at, MOUSE_RIGHT_PRESS);
    mouse_event(at, MOUSE_RIGHT_RELEASE);
    return CONSUMED;
  }
  mouse_event(at, MOUSE_LEFT_RELEASE);
  return CONSUMED;
}

lresult stylus_move_input(window_handle, uint32_t, wparam, lparam l) {
  if (shell_state.modal_open) return DECLINED;
  if (!session_active || shell_state.right_click_next) return CONSUMED;
  if (!shell_state.pan_mode) {
    desktop_point at = desktop_of(l);
    if (settings.mousemove) mouse_event(at, MOUSE_MOVE);
    return CONSUMED;
  }
  window_point p = point_of(l);
  view_state.scroll_x += pan_anchor_x - p.x;
  pan_anchor_x = p.x;
  view_state.scroll_y += pan_anchor_y - p.y;
  pan_anchor_y = p.y;
  apply_scroll_limits();
  return CONSUMED;
}

lresult double_tap_input(window_handle, uint32_t, wparam, lparam l) {
  if (!session_active || shell_state.right_click_next) return CONSUMED;
  if (shell_state.modal_open) return DECLINED;
  if (shell_state.pan_mode) return CONSUMED;
  desktop_point at = desktop_of(l);
  if (settings.showwait && !shell_state.wait_cursor_on) {
    set_wait_cursor(1);
    shell_state.wait_cursor_on = 1;
    shell_state.wait_cursor_ticks = 8;
  } else {
    shell_state.wait_cursor_ticks = 0;
  }
  mouse_event(at, MOUSE_DOUBLE_CLICK);
  return CONSUMED;
}

namespace {

struct key_scancode {
  uint8_t virtual_key, scancode;
};

constexpr key_scancode device_keys[] = {
    {0x21, 0x49}, {0x22, 0x51}, {0x23, 0x4F}, {0x24, 0x47}, {0x25, 0x4B}, {0x26, 0x48},
    {0x27, 0x4D}, {0x28, 0x50}, {0x2A, 0x37}, {0x2D, 0x52}, {0x2E, 0x53}, {0x60, 0x52},
    {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D},
    {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, {0x6A, 0x37}, {0x6B, 0x4E}, {0x6D, 0x4A},
    {0x6F, 0x35}, {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F},
    {0x75, 0x40}, {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57},
    {0x7B, 0x58},
};

// In landscape the device is turned a quarter: left, up, right, down (0x25..0x28) become
// up, right, down, left.
constexpr uint8_t landscape_arrows[4] = {0x26, 0x27, 0x28, 0x25};

}  // namespace

lresult key_down_input(window_handle, uint32_t, wparam w, lparam) {
  if (shell_state.modal_open) return DECLINED;
  wparam key = w;
  if (view_state.landscape && key >= 0x25 && key <= 0x28) key = landscape_arrows[key - 0x25];
  for (const key_scancode& k : device_keys)
    if (k.virtual_key == key) {
      key_event(k.scancode, 1);
      key_event(k.scancode, 0);
      break;
    }
  return CONSUMED;
}

lresult char_input(window_handle, uint32_t, wparam w, lparam) {
  if (shell_state.modal_open) return DECLINED;
  if (!session_active) return CONSUMED;
  uint8_t c = static_cast<uint8_t>(w);
  int control = c < 32 && c != 8 && c != 9 && c != 13;
  translate_char(c, control, 1);
  translate_char(c, control, 0);
  return CONSUMED;
}

namespace {

int command_line_done = 0;

}  // namespace

void type_command_line_text() {
  if (command_line_done) return;
  command_line_done = 1;
  // --keyboard holds for this run only: the stored setting stays as it is.
  if (command_line.keyboard >= 0) keyboard_for_this_run = command_line.keyboard;
  std::u16string text = utf8_to_wide(command_line.type_text);
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    char_input(nullptr, WM_CHAR, c, 1);
  }
}
