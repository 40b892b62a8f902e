// Invalidation and painting: each window collects one update rectangle; WM_PAINT reports
// it through paint_begin, after WM_ERASEBKGND when an invalidation asked for erase.
#include <algorithm>

#include "platform/backend.h"

namespace {

int rect_empty(const rect& r) { return r.right <= r.left || r.bottom <= r.top; }

rect rect_union(const rect& a, const rect& b) {
  if (rect_empty(a)) return b;
  if (rect_empty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

}  // namespace

void invalidate_rect(window_handle window, const rect* area, int erase) {
  if (!platform_window_alive(window)) return;
  rect whole = client_rect(window);
  rect r = area ? *area : whole;
  r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, whole.right),
       std::min(r.bottom, whole.bottom)};
  if (rect_empty(r)) return;
  window->update = rect_union(window->update, r);
  window->update_pending = 1;
  window->update_erase |= erase ? 1 : 0;
  platform_backend* b = platform_current_backend();
  if (b->window_invalidated) b->window_invalidated(window, r);
}

void platform_paint_window(window_handle window, int whole) {
  if (!platform_window_alive(window)) return;
  rect area = whole ? client_rect(window) : window->update;
  int erase = window->update_erase || whole;
  // Cleared before the paint, so what the handler invalidates while it draws stays due.
  window->update = {0, 0, 0, 0};
  window->update_pending = 0;
  window->update_erase = 0;
  if (rect_empty(area)) return;
  window->paint_area = area;
  if (erase) send_message(window, WM_ERASEBKGND, 0, 0);
  send_message(window, WM_PAINT, 0, 0);
  window->paint_area = {0, 0, 0, 0};
}

rect paint_begin(window_handle window) {
  if (!window) return {0, 0, 0, 0};
  // A WM_PAINT sent directly (not from an invalidation) draws the whole window.
  return rect_empty(window->paint_area) ? client_rect(window) : window->paint_area;
}

void paint_end(window_handle window) {
  if (window) window->paint_area = {0, 0, 0, 0};
}

void paint_pixels(window_handle window, int x, int y, int width, int height,
                  const uint32_t* pixels, int stride_pixels) {
  if (!platform_window_alive(window) || !pixels || width <= 0 || height <= 0) return;
  platform_backend* b = platform_current_backend();
  if (b->paint_pixels) b->paint_pixels(window, x, y, width, height, pixels, stride_pixels);
}
