// How the desktop is shown in the client window, and the flags the presentation keeps.
#pragma once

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
