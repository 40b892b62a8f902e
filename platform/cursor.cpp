// Cursor state: the wait cursor, the display counter, the pointer position and the beep.
// The core keeps the state (tests read it); the backend shows it.
#include "platform/backend.h"

platform_cursor_record platform_cursor;

namespace {

void cursor_changed() {
  platform_backend* b = platform_current_backend();
  if (b->cursor_changed) b->cursor_changed();
}

}  // namespace

void set_wait_cursor(int on) {
  platform_cursor.wait = on ? 1 : 0;
  cursor_changed();
}

int show_cursor(int show) {
  platform_cursor.show_count += show ? 1 : -1;
  cursor_changed();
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
