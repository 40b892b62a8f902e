// SPDX-License-Identifier: Apache-2.0
// The main window's full screen and the keyboard grab that goes with it.
#include "shell/full_screen.h"

#include "shell/shell_state.h"

namespace {

struct full_screen_record {
  int on = 0;
};

full_screen_record full_screen;

}  // namespace

int full_screen_active() { return full_screen.on; }

void full_screen_set(int on) {
  window_handle main = shell_state.main_window;
  if (!main) return;
  full_screen.on = on;
  set_window_fullscreen(main, on);
  // A toolkit may make the window anew for the change; the keys stay with the desktop.
  if (shell_state.client_window) set_focus(shell_state.client_window);
  set_keyboard_grab(main, on);
}

void full_screen_toggle() { full_screen_set(!full_screen.on); }

void full_screen_keep_grab() {
  if (full_screen.on && shell_state.main_window) set_keyboard_grab(shell_state.main_window, 1);
}
