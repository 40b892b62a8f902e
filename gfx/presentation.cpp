// SPDX-License-Identifier: Apache-2.0
// The screen presentation: each update rectangle of the view drawn from the desktop image in
// its zoom mode and orientation, read through the view mapping's screen -> image direction.
#include "gfx/presentation.h"

#include <algorithm>
#include <vector>

#include "gfx/landscape.h"
#include "gfx/scale.h"
#include "gfx/view_map.h"

view_state_record view_state;
view_hooks view_events;
int surface_dirty = 1;

void invalidate_view() {
  if (view_events.redraw) view_events.redraw();
}

namespace {

std::vector<uint32_t> frame;  // the scaled or black pixels of one update rectangle

uint32_t* frame_of(int w, int h) {
  frame.resize(static_cast<size_t>(w) * h);
  return frame.data();
}

int inside_image(const scale_source& s, int w, int h) {
  return s.sx >= 0 && s.sy >= 0 && s.sx + w <= s.image->width && s.sy + h <= s.image->height;
}

// The image block a w x h block of the view at (left, top) shows.
scale_source source_of(const view_mapping& m, const view_state_record& v, const surface* image,
                       int left, int top, int w, int h) {
  view_point at = map_to_image(m, {left, top}, v);
  view_point size = m.zoom->extent_to_image({w, h}, v, *m.turn);
  return {image, static_cast<int>(at.x), static_cast<int>(at.y), static_cast<int>(size.x),
          static_cast<int>(size.y)};
}

void scale_into(const scale_source& s, uint32_t* out, int w, int h, int stride, int filter) {
  if (filter == SCALE_NEAREST) scale_nearest(s, out, w, h, stride);
  else scale_box(s, out, w, h, stride);
}

// The fitted view with its aspect kept: the bars black, the image box scaled.
view_block render_fitted_box(const view_mapping& m, const view_state_record& v,
                             const surface* image, const rect& u, int filter) {
  int w = u.right - u.left, h = u.bottom - u.top;
  uint32_t* out = frame_of(w, h);
  std::fill(out, out + static_cast<size_t>(w) * h, 0u);
  rect box = fitted_image_rect(v, *m.turn);
  rect part{std::max(u.left, box.left), std::max(u.top, box.top), std::min(u.right, box.right),
            std::min(u.bottom, box.bottom)};
  if (part.right > part.left && part.bottom > part.top) {
    int pw = part.right - part.left, ph = part.bottom - part.top;
    scale_source s = source_of(m, v, image, part.left, part.top, pw, ph);
    scale_into(s, out + static_cast<size_t>(part.top - u.top) * w + (part.left - u.left), pw, ph,
               w, filter);
  }
  return {out, w};
}

}  // namespace

view_block black_block(int width, int height) {
  uint32_t* out = frame_of(width, height);
  std::fill(out, out + static_cast<size_t>(width) * height, 0u);
  return {out, width};
}

view_block render_view(const view_state_record& v, const rect& u, int filter) {
  int w = u.right - u.left, h = u.bottom - u.top;
  const view_mapping* m = view_mapping_of(v);
  if (!m) return black_block(w, h);  // no image in an unknown mode, but a drawn window
  if (m->landscape) refresh_landscape();
  const surface* image = m->landscape ? &landscape_buffer : &back_buffer;
  if (m->zoom_mode == ZOOM_FITTED && v.fit_aspect)
    return render_fitted_box(*m, v, image, u, filter);
  scale_source s = source_of(*m, v, image, u.left, u.top, w, h);
  if (!m->zoom->scaled && inside_image(s, w, h))
    return {image->row(s.sy) + s.sx, image->width};  // straight from the image rows
  uint32_t* out = frame_of(w, h);
  if (!m->zoom->scaled) copy_block(s, out, w, h, w);
  else scale_into(s, out, w, h, w, filter);
  return {out, w};
}
