// SPDX-License-Identifier: Apache-2.0
// The rectangles the drawing marks, as the view's owner hears of them: a recorder on
// surface_events.changed, for tests of gfx that run without a window. Test thread.
#pragma once

#include <vector>

#include "gfx/surface.h"

inline std::vector<clip_rect>& marked_rects_log() {
  static std::vector<clip_rect> log;
  return log;
}

inline void record_marked_rect(int left, int top, int right, int bottom) {
  marked_rects_log().push_back({left, top, right, bottom});
}

// Oldest first, everything since the last clear. Either call puts the recorder in place.
inline const std::vector<clip_rect>& recorded_invalidations() {
  surface_events.changed = record_marked_rect;
  return marked_rects_log();
}

inline void clear_recorded_invalidations() {
  surface_events.changed = record_marked_rect;
  marked_rects_log().clear();
}
