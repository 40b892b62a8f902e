// SPDX-License-Identifier: Apache-2.0
// How the desktop is shown in the client window, and the flags the presentation keeps.
// UI thread only. The mapping itself is gfx/view_map.h; the window that shows the view
// belongs to the shell, which fills in view_events.
#pragma once

#include "platform/platform.h"

// The zoom modes, by their stored values ("zoom").
enum zoom_mode : int {
  ZOOM_ONE_TO_ONE = 1,  // one desktop pixel per screen pixel, scrolled
  ZOOM_SCALED = 2,      // zoom_factor / 30 screen pixels per desktop pixel, scrolled
  ZOOM_FITTED = 3,      // the whole desktop over the view
};

struct view_state_record {
  // A zoom_mode value, kept as the number stored: a mode read from an older or damaged
  // store that names none of the three shows a black view instead of a guess.
  int zoom_mode = ZOOM_FITTED;
  int zoom_factor = 20;  // 20..30
  int scroll_x = 0;
  int scroll_y = 0;
  int landscape = 0;
  int view_width = 480;   // the client area less the menu bar
  int view_height = 614;
  int fit_aspect = 0;  // fitted: 0 stretched over the view (as designed), 1 aspect kept, black bars
  bool operator==(const view_state_record&) const = default;
};

extern view_state_record view_state;  // how the image maps onto the window, one per run
extern int surface_dirty;  // set by every drawing operation

// How the session and the presentation ask the view's owner to draw the whole view again.
// Null: nothing happens (no window shows the view yet, or none ever will).
struct view_hooks {
  void (*redraw)() = nullptr;
};
extern view_hooks view_events;  // wired once from the owner's events

// The whole view drawn again, through view_events.redraw (the shell's client window clamps
// the scroll position to the displayed image and invalidates itself with erase).
void invalidate_view();
