// SPDX-License-Identifier: Apache-2.0
// The FLTK backend's pointer translation without FLTK event state: a mouse event as the
// window messages the handlers expect.
#pragma once

#include <vector>

#include "platform/fltk/fltk_keys.h"

// What the toolkit reported: the kind, the button (1 left, 2 middle, 3 right; the side
// wheel's are higher), the buttons held (1, 2 and 4 for buttons 1 to 3), whether this press
// is the second of a double click in a window that asks for them, the wheel's turn in
// notches (the toolkit's sign: down and right positive) and the point in the window.
enum pointer_kind : int { POINTER_PRESS, POINTER_RELEASE, POINTER_MOVE, POINTER_WHEEL };
struct pointer_event {
  pointer_kind kind;
  int button;
  int held;
  bool double_click;
  int dx, dy;
  int x, y;
};

// Buttons 1 to 3 as WM_*BUTTON* (the left's second press of a double click as
// WM_LBUTTONDBLCLK), the wheels as WM_MOUSEWHEEL and WM_MOUSEHWHEEL, moves with and
// without a button as WM_MOUSEMOVE, all marked MK_MOUSE: on this display a pen or a touch
// screen cannot be told from a mouse. Other buttons post nothing.
std::vector<window_message> fltk_pointer_messages(const pointer_event& e);
