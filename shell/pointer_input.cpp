// SPDX-License-Identifier: Apache-2.0
// Mouse messages to pointer events: buttons, the wheel, and moves paced to the frame rate.
#include "shell/pointer_input.h"

#include "rdp/input.h"
#include "rdp/session.h"
#include "shell/client_window.h"
#include "shell/full_screen.h"
#include "shell/shell_state.h"

namespace {

// Turns the client window's mouse messages into session input. Each handler returns NOT_HANDLED to
// let the table try the stylus handler or default processing, and CONSUMED to end the message
// there. A move that input_move holds back starts a timer, and pointer_timer_input sends it on the
// tick.
constexpr lresult CONSUMED = 0, NOT_HANDLED = 1;

struct button_message {
  uint32_t message;
  mouse_action action;
  int left;  // the left button, which the pan and right-click modes take over
};
// The second press of a double click arrives as WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN, so
// both map to a press and each release keeps its partner.
constexpr button_message button_messages[] = {
    {WM_LBUTTONDOWN, MOUSE_LEFT_PRESS, 1},    {WM_LBUTTONDBLCLK, MOUSE_LEFT_PRESS, 1},
    {WM_LBUTTONUP, MOUSE_LEFT_RELEASE, 1},    {WM_RBUTTONDOWN, MOUSE_RIGHT_PRESS, 0},
    {WM_RBUTTONUP, MOUSE_RIGHT_RELEASE, 0},   {WM_MBUTTONDOWN, MOUSE_MIDDLE_PRESS, 0},
    {WM_MBUTTONUP, MOUSE_MIDDLE_RELEASE, 0},
};

int stylus_modes() { return shell_state.pan_mode || shell_state.right_click_next; }

}  // namespace

lresult mouse_button_input(window_handle, uint32_t message, wparam w, lparam l) {
  const button_message* b = nullptr;
  for (const button_message& m : button_messages)
    if (m.message == message) b = &m;
  // Only left-button messages depend on MK_MOUSE and the stylus modes; right and middle ones are
  // taken without either test.
  if (!b || (b->left && (!(w & MK_MOUSE) || stylus_modes()))) return NOT_HANDLED;
  if (shell_state.modal_open) return NOT_HANDLED;
  if (!session_active) return CONSUMED;
  desktop_point at = window_point_to_desktop(l);
  input_pointer_to(at);
  mouse_event(at, b->action);
  return CONSUMED;
}

lresult mouse_move_input(window_handle window, uint32_t, wparam w, lparam l) {
  if (!(w & MK_MOUSE)) return NOT_HANDLED;
  if (shell_state.modal_open) return NOT_HANDLED;
  full_screen_keep_grab();
  if (!session_active) return CONSUMED;
  if (shell_state.pan_mode) return (w & MK_LBUTTON) ? NOT_HANDLED : CONSUMED;  // a drag pans
  // A timer already running is left alone, so further moves do not put its tick off.
  if (input_move(window_point_to_desktop(l)) && window &&
      !platform_timer_active(window, POINTER_TIMER_ID))
    set_timer(window, POINTER_TIMER_ID, POINTER_MOVE_INTERVAL_MS);
  return CONSUMED;
}

lresult mouse_wheel_input(window_handle, uint32_t message, wparam w, lparam l) {
  if (shell_state.modal_open) return NOT_HANDLED;
  if (!session_active || message != WM_MOUSEWHEEL) return CONSUMED;
  desktop_point at = window_point_to_desktop(l);
  input_pointer_to(at);
  // The high word is signed: 0x0078 is 120, and 0xFF88 becomes -120, a turn the other way.
  mouse_wheel(at, static_cast<int16_t>((w >> 16) & 0xFFFF));
  return CONSUMED;
}

lresult pointer_timer_input(window_handle window, uint32_t, wparam id, lparam) {
  if (id != POINTER_TIMER_ID) return NOT_HANDLED;
  // Stopped on its first tick; the next held-back move sets it again.
  kill_timer(window, POINTER_TIMER_ID);
  if (session_active) input_flush_move();
  return CONSUMED;
}
