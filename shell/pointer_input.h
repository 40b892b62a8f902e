// SPDX-License-Identifier: Apache-2.0
// A mouse on the client window as the server's: left, right and middle buttons, the wheel,
// and moves with or without a button, at most one a frame and the last one always. A click
// and a double click go as the clicks they were. The pan and right-click modes and the
// messages of a pen or touch screen (no MK_MOUSE) keep the stylus's handling
// (shell/client_window.h). UI thread only.
#pragma once

#include "platform/platform.h"

// Message handlers for the client window's table, each ahead of the stylus handler of its
// message: 1 for a message that is the stylus's (the table goes on to it) and while a
// message box is open (modal_open; default processing); 0 when consumed.
// WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_RBUTTONDOWN/UP, WM_MBUTTONDOWN/UP.
lresult mouse_button_input(window_handle window, uint32_t message, wparam w, lparam l);
// WM_MOUSEMOVE.
lresult mouse_move_input(window_handle window, uint32_t message, wparam w, lparam l);
// WM_MOUSEWHEEL; WM_MOUSEHWHEEL is consumed unsent (the protocol version spoken has no
// horizontal wheel).
lresult mouse_wheel_input(window_handle window, uint32_t message, wparam w, lparam l);
// WM_TIMER of the held-back move; 1 for the window's other timers.
lresult pointer_timer_input(window_handle window, uint32_t message, wparam w, lparam l);

// The timer that sends a held-back move at the end of its frame (client window).
constexpr uintptr_t POINTER_TIMER_ID = 3;
