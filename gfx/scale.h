// SPDX-License-Identifier: Apache-2.0
// Stretching a block of an image onto a block of screen pixels, for the scaled views.
// UI thread only (the tap tables are kept between calls).
#pragma once

#include <cstdint>

#include "gfx/surface.h"

// The source block: sw x sh pixels at (sx, sy) of image; it may reach beyond the image,
// whose outside counts as black. A zero extent is read as one pixel, so every screen
// pixel asked for is written. out receives w x h pixels, rows out_stride apart.
struct scale_source {
  const surface* image;
  int sx, sy, sw, sh;
};

// Area average: each screen pixel is the mean of the source area it covers, partly
// covered pixels counting by their share.
void scale_box(const scale_source& source, uint32_t* out, int w, int h, int out_stride);
// Nearest neighbour: each screen pixel takes the source pixel under its centre.
void scale_nearest(const scale_source& source, uint32_t* out, int w, int h, int out_stride);
// One-to-one: the w x h block at (sx, sy) (sw and sh are not read).
void copy_block(const scale_source& source, uint32_t* out, int w, int h, int out_stride);
