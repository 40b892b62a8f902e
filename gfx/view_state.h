// How the desktop is shown in the client window, and the flags the presentation keeps.
// UI thread only.
#pragma once

#include "platform/platform.h"

struct view_state_record {
  int zoom_mode = 3;     // 1 one-to-one, 2 scaled by zoom_factor/30, 3 fitted
  int zoom_factor = 20;  // 20..30
  int scroll_x = 0;
  int scroll_y = 0;
  int landscape = 0;
  int view_width = 480;
  int view_height = 614;
};

extern view_state_record view_state;
extern int surface_dirty;  // set by every drawing operation
extern int surface_state;  // 1 until the first paint, 2 once the surfaces exist

// Maps a changed desktop rectangle (right and bottom exclusive) to the client window and
// invalidates it without erase. Does nothing before the first paint.
void invalidate_desktop_rect(int left, int top, int right, int bottom);
// Invalidates the whole client window with erase.
void invalidate_view();
// Clamps scroll_x and scroll_y to the displayed image after a pan, then invalidate_view.
void apply_scroll_limits();
// The client window's WM_PAINT: the first paint creates the surfaces; then the start
// picture or the session image, only inside the update rectangle and the view.
lresult on_client_paint(window_handle window, uint32_t message, wparam w, lparam l);
// Where a desktop point shows in the client window (the pointer follows the server's).
// 1 when it lies inside the view; 0 when it is scrolled or turned out of sight (the
// coordinates are written either way).
int desktop_to_client(int x, int y, int* cx, int* cy);
