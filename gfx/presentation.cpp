// The screen presentation: the client window shows the desktop one-to-one with scrolling,
// scaled, or fitted, upright or turned; changed desktop rectangles become update
// rectangles of the window, and each paint draws only its update rectangle.
#include <algorithm>
#include <vector>

#include "gfx/invalidation_log.h"
#include "gfx/landscape.h"
#include "gfx/scale.h"
#include "gfx/view_state.h"
#include "rdp/session.h"
#include "shell/settings.h"
#include "shell/start_picture.h"

view_state_record view_state;
int surface_dirty = 1;
int surface_state = 1;

namespace {

window_handle client_window = nullptr;  // known from the first paint on

constexpr size_t LOG_LIMIT = 4096;
std::vector<clip_rect> invalidations;

void log_invalidation(int left, int top, int right, int bottom) {
  // A long session marks without end; dropping the older half keeps the log bounded.
  if (invalidations.size() >= LOG_LIMIT)
    invalidations.erase(invalidations.begin(), invalidations.begin() + LOG_LIMIT / 2);
  invalidations.push_back({left, top, right, bottom});
}

// A zoom factor that cannot be divided by reads as one-to-one, as the input mapping does.
long long zoom() { return view_state.zoom_factor > 0 ? view_state.zoom_factor : 30; }

// Desktop coordinates to screen coordinates. 64-bit, as drawing operations may mark
// rectangles reaching to the ends of int.
struct screen_point {
  long long x, y;
};
using point_map = screen_point (*)(long long x, long long y, const view_state_record& v);

struct view_mapping {
  int zoom_mode;
  int landscape;
  point_map map;
  int widen;  // scaled views widen an update by a pixel outwards, against rounding
};

constexpr view_mapping view_mappings[] = {
    {1, 0, [](long long x, long long y, const view_state_record& v) {
       return screen_point{x - v.scroll_x, y - v.scroll_y};
     }, 0},
    {1, 1, [](long long x, long long y, const view_state_record& v) {
       return screen_point{y - v.scroll_x, 800 - v.scroll_y - x};
     }, 0},
    {2, 0, [](long long x, long long y, const view_state_record& v) {
       return screen_point{(x - v.scroll_x) * zoom() / 30, (y - v.scroll_y) * zoom() / 30};
     }, 1},
    {2, 1, [](long long x, long long y, const view_state_record& v) {
       return screen_point{(y - v.scroll_x) * zoom() / 30, (800 - v.scroll_y - x) * zoom() / 30};
     }, 1},
    {3, 0, [](long long x, long long y, const view_state_record& v) {
       return screen_point{x * v.view_width / 800, y * v.view_height / 600};
     }, 1},
    {3, 1, [](long long x, long long y, const view_state_record& v) {
       return screen_point{y * v.view_width / 600, (800 - x) * v.view_height / 800};
     }, 1},
};

constexpr view_mapping unchanged_mapping = {
    0, 0, [](long long x, long long y, const view_state_record&) { return screen_point{x, y}; }, 0};

const view_mapping& current_mapping() {
  int turned = view_state.landscape ? 1 : 0;
  for (const view_mapping& m : view_mappings)
    if (m.zoom_mode == view_state.zoom_mode && m.landscape == turned) return m;
  return unchanged_mapping;
}

// Of a and b the smaller (a when equal) goes down by one, the other up by one.
void widen(long long& a, long long& b) {
  if (a <= b) a--, b++;
  else b--, a++;
}

}  // namespace

void invalidate_desktop_rect(int left, int top, int right, int bottom) {
  log_invalidation(left, top, right, bottom);
  if (!client_window) return;
  const view_mapping& m = current_mapping();
  screen_point p1 = m.map(left, top, view_state), p2 = m.map(right, bottom, view_state);
  if (m.widen) {
    widen(p1.x, p2.x);
    widen(p1.y, p2.y);
  }
  long long vw = std::max(view_state.view_width, 0), vh = std::max(view_state.view_height, 0);
  auto cx = [&](long long v) { return static_cast<int>(std::clamp(v, 0LL, vw)); };
  auto cy = [&](long long v) { return static_cast<int>(std::clamp(v, 0LL, vh)); };
  rect r{cx(std::min(p1.x, p2.x)), cy(std::min(p1.y, p2.y)), cx(std::max(p1.x, p2.x)),
         cy(std::max(p1.y, p2.y))};
  if (r.right > r.left && r.bottom > r.top) invalidate_rect(client_window, &r, 0);
}

void invalidate_view() {
  if (client_window) invalidate_rect(client_window, nullptr, 1);
}

int desktop_to_client(int x, int y, int* cx, int* cy) {
  screen_point p = current_mapping().map(x, y, view_state);
  *cx = static_cast<int>(std::clamp<long long>(p.x, INT32_MIN, INT32_MAX));
  *cy = static_cast<int>(std::clamp<long long>(p.y, INT32_MIN, INT32_MAX));
  return p.x >= 0 && p.x < view_state.view_width && p.y >= 0 && p.y < view_state.view_height;
}

void apply_scroll_limits() {
  view_state_record& v = view_state;
  v.scroll_x = std::max(v.scroll_x, 0);
  v.scroll_y = std::max(v.scroll_y, 0);
  if (v.zoom_mode == 1 || v.zoom_mode == 2) {
    long long z = v.zoom_mode == 1 ? 30 : zoom();
    long long ew = v.view_width * 30LL / z, eh = v.view_height * 30LL / z;
    long long image_w = v.landscape ? 600 : 800, image_h = v.landscape ? 800 : 600;
    if (v.scroll_x + ew > image_w) v.scroll_x = static_cast<int>(image_w - ew);
    if (v.scroll_y + eh > image_h) v.scroll_y = static_cast<int>(image_h - eh);
  }
  v.scroll_x = std::max(v.scroll_x, 0);
  v.scroll_y = std::max(v.scroll_y, 0);
  invalidate_view();
}

namespace {

// The source block of an update rectangle (left, top, w, h) in each zoom mode.
struct paint_mode {
  int zoom_mode;
  scale_source (*source)(const surface* image, int left, int top, int w, int h);
  int scaled;
};

constexpr paint_mode paint_modes[] = {
    {1, [](const surface* image, int left, int top, int w, int h) {
       return scale_source{image, left + view_state.scroll_x, top + view_state.scroll_y, w, h};
     }, 0},
    {2, [](const surface* image, int left, int top, int w, int h) {
       int z = static_cast<int>(zoom());
       return scale_source{image, left * 30 / z + view_state.scroll_x,
                           top * 30 / z + view_state.scroll_y, w * 30 / z, h * 30 / z};
     }, 1},
    {3, [](const surface* image, int left, int top, int w, int h) {
       int vw = view_state.view_width, vh = view_state.view_height;  // > 0: the update is not empty
       return scale_source{image, left * image->width / vw, top * image->height / vh,
                           w * image->width / vw, h * image->height / vh};
     }, 1},
};

std::vector<uint32_t> frame;  // the scaled or black pixels of one update rectangle

uint32_t* frame_of(int w, int h) {
  frame.resize(static_cast<size_t>(w) * h);
  return frame.data();
}

int inside_image(const scale_source& s, int w, int h) {
  return s.sx >= 0 && s.sy >= 0 && s.sx + w <= s.image->width && s.sy + h <= s.image->height;
}

void paint_black(window_handle window, const rect& u);

const paint_mode* paint_mode_of(int zoom_mode) {
  for (const paint_mode& m : paint_modes)
    if (m.zoom_mode == zoom_mode) return &m;
  return nullptr;
}

void paint_session(window_handle window, const rect& u) {
  // Before the logon the status text shows as written, upright and one-to-one.
  int turned = logon_sent && view_state.landscape;
  const paint_mode* m = paint_mode_of(logon_sent ? view_state.zoom_mode : 1);
  if (!m) return paint_black(window, u);  // no image in an unknown mode, but a drawn window
  if (turned) refresh_landscape();
  const surface* image = turned ? &landscape_buffer : &back_buffer;
  int w = u.right - u.left, h = u.bottom - u.top;
  scale_source s = m->source(image, u.left, u.top, w, h);
  if (!m->scaled && inside_image(s, w, h)) {
    // Straight from the image rows: nothing to copy.
    paint_pixels(window, u.left, u.top, w, h, image->row(s.sy) + s.sx, image->width);
    return;
  }
  uint32_t* out = frame_of(w, h);
  if (!m->scaled) copy_block(s, out, w, h, w);
  else if (settings.scale_filter == 1) scale_nearest(s, out, w, h, w);
  else scale_box(s, out, w, h, w);
  paint_pixels(window, u.left, u.top, w, h, out, w);
}

void paint_black(window_handle window, const rect& u) {
  int w = u.right - u.left, h = u.bottom - u.top;
  uint32_t* out = frame_of(w, h);
  std::fill(out, out + static_cast<size_t>(w) * h, 0u);
  paint_pixels(window, u.left, u.top, w, h, out, w);
}

void first_paint(window_handle window) {
  client_window = window;
  surface_state = 2;
  create_surfaces();
}

}  // namespace

lresult on_client_paint(window_handle window, uint32_t, wparam, lparam) {
  rect u = paint_begin(window);
  u.left = std::max(u.left, 0);
  u.top = std::max(u.top, 0);
  u.right = std::min(u.right, view_state.view_width);
  u.bottom = std::min(u.bottom, view_state.view_height);
  if (surface_state == 1) first_paint(window);
  int empty = u.right <= u.left || u.bottom <= u.top;
  if (surface_state == 2 && !start_picture_paint(window, empty ? rect{0, 0, 0, 0} : u) && !empty) {
    // Where neither the picture nor a session shows, the window is still drawn.
    if (session_active || connecting) paint_session(window, u);
    else paint_black(window, u);
  }
  paint_end(window);
  return 0;
}

const std::vector<clip_rect>& recorded_invalidations() { return invalidations; }

void clear_recorded_invalidations() { invalidations.clear(); }
