// SPDX-License-Identifier: Apache-2.0
// The keyboard of the FLTK windows: which window has it, getting it back after a modal box
// or dialog, the grab of full screen, and the lock states.
#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "platform/fltk/fltk_dialog.h"
#include "platform/fltk/fltk_internal.h"

namespace {

window_handle last_focused = nullptr;  // the child window that last had the keys

Fl_Widget* widget_of(window_handle window) {
  return platform_window_alive(window) ? static_cast<Fl_Widget*>(window->native) : nullptr;
}

// X gives a closed box's focus to the root (or to nobody): then it is ours to take back.
// Another program's window keeps it.
bool display_focus_free() {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(fl_display, &focus, &revert);
  return focus == None || focus == PointerRoot || focus == DefaultRootWindow(fl_display) ||
         fl_find(focus) != nullptr;
}

bool modal_window_shown() {
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->modal() && w->shown()) return true;
  return false;
}

}  // namespace

void fltk_focus_moved(window_handle window, int gained) {
  if (gained) last_focused = window;
  post_message(window, gained ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
}

void fltk_window_focus(window_handle window) {
  Fl_Widget* widget = widget_of(window);
  Fl_Window* top = fltk_top_window(window, nullptr, nullptr);
  if (!widget || !top || !top->shown()) return;
  if (display_focus_free()) fltk_take_keys(top);
  if (Fl::focus() != widget) widget->take_focus();
}

void fltk_return_keys() {
  if (modal_window_shown()) return;
  if (widget_of(last_focused)) fltk_window_focus(last_focused);
}

// A grab asked for again while it holds on the same X window costs no round trip; FLTK
// makes a new X window for full screen without a window manager, and the grab goes with
// the old one.
int fltk_keyboard_grab(window_handle window, int on) {
  static Window grabbed = None;
  Fl_Window* top = fltk_top_window(window, nullptr, nullptr);
  if (!on) {
    if (grabbed != None) XUngrabKeyboard(fl_display, CurrentTime);
    XFlush(fl_display);
    grabbed = None;
    return 0;
  }
  if (!top || !top->shown()) return 0;
  if (grabbed == fl_xid(top)) return 1;
  // A window just made for full screen is not on the screen yet: X refuses it the grab.
  for (int i = 0; i < 100 && top->shown(); i++) {
    // Owner events: the program's own windows (a dialog over the desktop) keep their keys.
    int result = XGrabKeyboard(fl_display, fl_xid(top), True, GrabModeAsync, GrabModeAsync,
                               CurrentTime);
    if (result == GrabSuccess) {
      grabbed = fl_xid(top);
      return 1;
    }
    if (result != GrabNotViewable) return 0;
    Fl::wait(0.01);
  }
  return 0;
}

int fltk_key_toggled(uint32_t vk) {
  const char* name = vk == VK_NUMLOCK ? "Num Lock" : vk == VK_SCROLL ? "Scroll Lock"
                     : vk == VK_CAPITAL                ? "Caps Lock"
                                                       : nullptr;
  if (!name) return 0;
  Bool on = False;
  Atom indicator = XInternAtom(fl_display, name, False);
  if (!XkbGetNamedIndicator(fl_display, indicator, nullptr, &on, nullptr, nullptr))
    return 0;
  return on ? 1 : 0;
}
