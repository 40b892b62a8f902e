// SPDX-License-Identifier: Apache-2.0
// The presentation's drawing: the pixels of one update rectangle of the view, in every zoom
// mode and orientation, made from the desktop image (or its landscape turn). It draws into
// memory only; the window that shows them is the caller's. UI thread only.
#pragma once

#include <cstdint>

#include "gfx/view_state.h"

// A block of pixels (bytes R, G, B, 0 in memory), rows stride pixels apart. Valid until the
// next render_view or black_block call.
struct view_block {
  const uint32_t* pixels;
  int stride;
};

enum scale_filter : int {
  SCALE_BOX = 0,      // each screen pixel the mean of the desktop pixels it covers
  SCALE_NEAREST = 1,  // the desktop pixel under the screen pixel's centre (slow devices)
};

// The update rectangle u (inside the view, not empty) as v shows it: one-to-one straight
// from the image rows; scaled and fitted through the filter; what lies beside the image
// (past its edges, on the fitted view's bars) black; all of it black in an unknown zoom
// mode. A turned view turns the desktop first when a drawing operation changed it since.
view_block render_view(const view_state_record& v, const rect& u, int filter);
// A black block of width x height.
view_block black_block(int width, int height);
