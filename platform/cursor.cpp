// SPDX-License-Identifier: Apache-2.0
// Cursor state: the wait cursor, the display counter, the pointer position and the beep.
// The core keeps the state (tests read it); the backend shows it.
#include "platform/backend.h"

platform_cursor_record platform_cursor;

namespace {

// What the backend shows: nothing, the wait cursor or the arrow.
int shown_shape() { return platform_cursor.show_count < 0 ? 0 : platform_cursor.wait ? 1 : 2; }

// The backend hears of a change of what is shown only. A server sends a pointer shape with
// each change of its own, each one a show (the cursor here stays the arrow), and a toolkit
// remakes its cursor when told: about a millisecond each time, in the middle of a screen.
template <typename F>
void change_cursor(F change) {
  int before = shown_shape();
  change();
  if (shown_shape() == before) return;
  platform_backend* b = platform_current_backend();
  if (b->cursor_changed) b->cursor_changed();
}

}  // namespace

void set_wait_cursor(int on) {
  change_cursor([on] { platform_cursor.wait = on ? 1 : 0; });
}

int show_cursor(int show) {
  change_cursor([show] { platform_cursor.show_count += show ? 1 : -1; });
  return platform_cursor.show_count;
}

void set_cursor_position(window_handle window, int x, int y) {
  platform_cursor.window = window;
  platform_cursor.x = x;
  platform_cursor.y = y;
  platform_backend* b = platform_current_backend();
  if (b->warp_pointer && platform_window_alive(window)) b->warp_pointer(window, x, y);
}

void message_beep() {
  platform_cursor.beeps++;
  platform_backend* b = platform_current_backend();
  if (b->beep) b->beep();
}
