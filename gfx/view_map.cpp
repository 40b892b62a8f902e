// SPDX-License-Identifier: Apache-2.0
// The view mapping: one table of zoom modes and orientations, read both ways.
#include "gfx/view_map.h"

#include <algorithm>
#include <cstdint>

#include "gfx/surface.h"

namespace {

constexpr long long ONE_TO_ONE_FACTOR = 30;  // zoom_factor / 30 screen pixels per pixel

// A zoom factor that cannot be divided by reads as one-to-one.
long long factor(const view_state_record& v) {
  return v.zoom_factor > 0 ? v.zoom_factor : ONE_TO_ONE_FACTOR;
}

constexpr view_turn upright = {
    0, [] { return desktop_width; }, [] { return desktop_height; },
    [](view_point d) { return d; },
    [](view_point i) { return i; },
};

// Image point (y, W - x) of desktop point (x, y) on a W-wide desktop, as a tap reaches it
// and the server's pointer returns from it. (The landscape image's pixel rule,
// gfx/landscape.h, names the pixel whose top left corner that is: (x', y') holds desktop
// pixel (W - 1 - y', x').)
constexpr view_turn turned = {
    1, [] { return desktop_height; }, [] { return desktop_width; },
    [](view_point d) { return view_point{d.y, desktop_width - d.x}; },
    [](view_point i) { return view_point{desktop_width - i.y, i.x}; },
};

// The fitted box: where the image shows in the view, and its size there.
struct fit_box {
  long long left, top, width, height;
};

fit_box fitted_box(const view_state_record& v, const view_turn& t) {
  long long vw = v.view_width, vh = v.view_height;
  if (!v.fit_aspect) return {0, 0, vw, vh};
  vw = std::max(vw, 0LL);
  vh = std::max(vh, 0LL);
  // The image as large as the view allows at its own aspect: bars left and right on a view
  // wider than the image, above and below on a taller one.
  if (vw * t.image_height() > vh * t.image_width()) {
    long long w = vh * t.image_width() / t.image_height();
    return {(vw - w) / 2, 0, w, vh};
  }
  long long h = vw * t.image_height() / t.image_width();
  return {0, (vh - h) / 2, vw, h};
}

// Divisors of the fitted mode's inverse; the view is never empty where a tap lands.
long long positive(long long n) { return n > 0 ? n : 1; }

constexpr view_zoom one_to_one = {
    ZOOM_ONE_TO_ONE,
    [](view_point i, const view_state_record& v, const view_turn&) {
      return view_point{i.x - v.scroll_x, i.y - v.scroll_y};
    },
    [](view_point s, const view_state_record& v, const view_turn&) {
      return view_point{s.x + v.scroll_x, s.y + v.scroll_y};
    },
    [](view_point size, const view_state_record&, const view_turn&) { return size; },
    0,
};

constexpr view_zoom scaled = {
    ZOOM_SCALED,
    [](view_point i, const view_state_record& v, const view_turn&) {
      return view_point{(i.x - v.scroll_x) * factor(v) / ONE_TO_ONE_FACTOR,
                        (i.y - v.scroll_y) * factor(v) / ONE_TO_ONE_FACTOR};
    },
    [](view_point s, const view_state_record& v, const view_turn&) {
      return view_point{s.x * ONE_TO_ONE_FACTOR / factor(v) + v.scroll_x,
                        s.y * ONE_TO_ONE_FACTOR / factor(v) + v.scroll_y};
    },
    [](view_point size, const view_state_record& v, const view_turn&) {
      return view_point{size.x * ONE_TO_ONE_FACTOR / factor(v),
                        size.y * ONE_TO_ONE_FACTOR / factor(v)};
    },
    1,
};

constexpr view_zoom fitted = {
    ZOOM_FITTED,
    [](view_point i, const view_state_record& v, const view_turn& t) {
      fit_box b = fitted_box(v, t);
      return view_point{b.left + i.x * b.width / t.image_width(),
                        b.top + i.y * b.height / t.image_height()};
    },
    [](view_point s, const view_state_record& v, const view_turn& t) {
      fit_box b = fitted_box(v, t);
      return view_point{(s.x - b.left) * t.image_width() / positive(b.width),
                        (s.y - b.top) * t.image_height() / positive(b.height)};
    },
    [](view_point size, const view_state_record& v, const view_turn& t) {
      fit_box b = fitted_box(v, t);
      return view_point{size.x * t.image_width() / positive(b.width),
                        size.y * t.image_height() / positive(b.height)};
    },
    1,
};

constexpr view_mapping mappings[] = {
    {ZOOM_ONE_TO_ONE, 0, &one_to_one, &upright}, {ZOOM_ONE_TO_ONE, 1, &one_to_one, &turned},
    {ZOOM_SCALED, 0, &scaled, &upright},         {ZOOM_SCALED, 1, &scaled, &turned},
    {ZOOM_FITTED, 0, &fitted, &upright},         {ZOOM_FITTED, 1, &fitted, &turned},
};

// Of a and b the smaller (a when equal) goes down by one, the other up by one.
void widen(long long& a, long long& b) {
  if (a <= b) a--, b++;
  else b--, a++;
}

int to_int(long long v) { return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

std::span<const view_mapping> view_mappings() { return mappings; }

const view_mapping* view_mapping_of(const view_state_record& v) {
  int turn = v.landscape ? 1 : 0;
  for (const view_mapping& m : mappings)
    if (m.zoom_mode == v.zoom_mode && m.landscape == turn) return &m;
  return nullptr;
}

view_point map_to_screen(const view_mapping& m, view_point desktop, const view_state_record& v) {
  return m.zoom->to_screen(m.turn->to_image(desktop), v, *m.turn);
}

view_point map_to_desktop(const view_mapping& m, view_point screen, const view_state_record& v) {
  return m.turn->to_desktop(m.zoom->to_image(screen, v, *m.turn));
}

view_point map_to_image(const view_mapping& m, view_point screen, const view_state_record& v) {
  return m.zoom->to_image(screen, v, *m.turn);
}

rect fitted_image_rect(const view_state_record& v, const view_turn& turn) {
  fit_box b = fitted_box(v, turn);
  return {to_int(b.left), to_int(b.top), to_int(b.left + b.width), to_int(b.top + b.height)};
}

int desktop_rect_to_view(const view_state_record& v, int left, int top, int right, int bottom,
                         rect* out) {
  *out = {0, 0, 0, 0};
  view_point p1{left, top}, p2{right, bottom};
  if (const view_mapping* m = view_mapping_of(v)) {
    p1 = map_to_screen(*m, p1, v);
    p2 = map_to_screen(*m, p2, v);
    if (m->zoom->scaled) {
      widen(p1.x, p2.x);
      widen(p1.y, p2.y);
    }
  }
  long long vw = std::max(v.view_width, 0), vh = std::max(v.view_height, 0);
  auto cx = [&](long long x) { return static_cast<int>(std::clamp(x, 0LL, vw)); };
  auto cy = [&](long long y) { return static_cast<int>(std::clamp(y, 0LL, vh)); };
  rect r{cx(std::min(p1.x, p2.x)), cy(std::min(p1.y, p2.y)), cx(std::max(p1.x, p2.x)),
         cy(std::max(p1.y, p2.y))};
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  *out = r;
  return 1;
}

view_point screen_to_desktop(int x, int y) {
  const view_state_record& v = view_state;
  long long sx = std::min(x, v.view_width), sy = std::min(y, v.view_height);
  const view_mapping* m = view_mapping_of(v);
  if (!m) return {sx, sy};
  if (m->zoom_mode == ZOOM_FITTED && v.fit_aspect) {
    // A tap on a black bar reaches the desktop's nearest edge.
    rect box = fitted_image_rect(v, *m->turn);
    sx = std::clamp<long long>(sx, box.left, std::max(box.left, box.right));
    sy = std::clamp<long long>(sy, box.top, std::max(box.top, box.bottom));
  }
  return map_to_desktop(*m, {sx, sy}, v);
}

int desktop_to_client(int x, int y, int* cx, int* cy) {
  const view_mapping* m = view_mapping_of(view_state);
  view_point p = m ? map_to_screen(*m, {x, y}, view_state) : view_point{x, y};
  *cx = to_int(p.x);
  *cy = to_int(p.y);
  return p.x >= 0 && p.x < view_state.view_width && p.y >= 0 && p.y < view_state.view_height;
}

void clamp_scroll(view_state_record& v) {
  v.scroll_x = std::max(v.scroll_x, 0);
  v.scroll_y = std::max(v.scroll_y, 0);
  const view_mapping* m = view_mapping_of(v);
  if (m && m->zoom_mode != ZOOM_FITTED) {
    // The part of the image the view covers, in image pixels.
    view_point seen = m->zoom->extent_to_image({v.view_width, v.view_height}, v, *m->turn);
    if (v.scroll_x + seen.x > m->turn->image_width())
      v.scroll_x = static_cast<int>(m->turn->image_width() - seen.x);
    if (v.scroll_y + seen.y > m->turn->image_height())
      v.scroll_y = static_cast<int>(m->turn->image_height() - seen.y);
  }
  v.scroll_x = std::max(v.scroll_x, 0);
  v.scroll_y = std::max(v.scroll_y, 0);
}
