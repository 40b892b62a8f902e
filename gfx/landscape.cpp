// SPDX-License-Identifier: Apache-2.0
#include "gfx/landscape.h"

#include <algorithm>

#include "gfx/view_state.h"

surface landscape_buffer;

namespace {
// Tiles of 16 x 16 pixels keep both the rows read and the rows written in cache.
constexpr int TILE = 16;

// 1 when the buffer was made now, 0 when it was there.
int create_landscape_buffer() {
  if (landscape_buffer.width == desktop_height && landscape_buffer.height == desktop_width) return 0;
  landscape_buffer.width = desktop_height;
  landscape_buffer.height = desktop_width;
  landscape_buffer.pixels.assign(static_cast<size_t>(desktop_width) * desktop_height, 0);
  return 1;
}

}  // namespace

void rotate_counter_clockwise(const surface& upright, surface& turned) {
  const int w = upright.width, h = upright.height;
  if (turned.width != h || turned.height != w ||
      turned.pixels.size() < static_cast<size_t>(w) * h || upright.pixels.size() < static_cast<size_t>(w) * h)
    return;
  // Turned row y' is upright column w - 1 - y', read top to bottom.
  for (int y0 = 0; y0 < w; y0 += TILE) {
    for (int x0 = 0; x0 < h; x0 += TILE) {
      int y1 = std::min(y0 + TILE, w), x1 = std::min(x0 + TILE, h);
      for (int y = y0; y < y1; y++) {
        uint32_t* d = turned.row(y);
        const uint32_t* column = upright.pixels.data() + (w - 1 - y);
        for (int x = x0; x < x1; x++) d[x] = column[static_cast<size_t>(x) * w];
      }
    }
  }
}

int refresh_landscape() {
  if (back_buffer.pixels.empty()) return 0;
  if (!create_landscape_buffer() && !surface_dirty) return 0;
  rotate_counter_clockwise(back_buffer, landscape_buffer);
  surface_dirty = 0;
  return 1;
}
