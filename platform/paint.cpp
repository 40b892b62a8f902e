// SPDX-License-Identifier: Apache-2.0
// Invalidation and painting: each window collects one update rectangle; WM_PAINT reports
// it through paint_begin, after WM_ERASEBKGND when an invalidation asked for erase. Paints
// are paced: a window is painted at most once a frame, so a stream of small updates costs
// one paint per frame instead of one per update.
#include <algorithm>
#include <vector>

#include "platform/backend.h"

int rect_empty(const rect& r) { return r.right <= r.left || r.bottom <= r.top; }

rect rect_union(const rect& a, const rect& b) {
  if (rect_empty(a)) return b;
  if (rect_empty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

int rect_contains(const rect& outer, const rect& r) {
  return !rect_empty(outer) && r.left >= outer.left && r.top >= outer.top &&
         r.right <= outer.right && r.bottom <= outer.bottom;
}

namespace {

// The windows that may have an update pending, each once; an entry whose update went
// (painted, destroyed, cleared by hand) is dropped when next seen.
std::vector<window_handle> dirty_windows;

void note_dirty(window_handle window) {
  if (std::find(dirty_windows.begin(), dirty_windows.end(), window) == dirty_windows.end())
    dirty_windows.push_back(window);
}

int still_dirty(window_handle window) { return window->alive && window->update_pending; }

}  // namespace

void invalidate_rect(window_handle window, const rect* area, int erase) {
  if (!platform_window_alive(window)) return;
  rect whole = client_rect(window);
  rect r = area ? *area : whole;
  r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, whole.right),
       std::min(r.bottom, whole.bottom)};
  if (rect_empty(r)) return;
  // Within what is already due, and no erase newly asked: the backend knows of it already.
  // A stream of drawing orders lands here thousands of times per frame.
  if (window->update_pending && rect_contains(window->update, r) &&
      (!erase || window->update_erase))
    return;
  if (!window->update_pending) note_dirty(window);
  window->update = rect_union(window->update, r);
  window->update_pending = 1;
  window->update_erase |= erase ? 1 : 0;
  platform_backend* b = platform_current_backend();
  if (b->window_invalidated) b->window_invalidated(window, r);
}

void expedite_update(window_handle window) {
  if (!platform_window_alive(window) || !window->update_pending || window->update_expedited) return;
  window->update_expedited = 1;
  platform_backend* b = platform_current_backend();
  if (b->window_invalidated) b->window_invalidated(window, window->update);
}

int get_update_rect(window_handle window, rect* out) {
  int pending = platform_window_alive(window) && window->update_pending;
  *out = pending ? window->update : rect{0, 0, 0, 0};
  return pending;
}

void platform_paint_window(window_handle window, int whole) {
  if (!platform_window_alive(window)) return;
  rect area = whole ? client_rect(window) : window->update;
  int erase = window->update_erase || whole;
  // Cleared before the paint, so what the handler invalidates while it draws stays due.
  window->update = {0, 0, 0, 0};
  window->update_pending = 0;
  window->update_erase = 0;
  int expedited = window->update_expedited && !whole;
  window->update_expedited = 0;
  if (rect_empty(area)) return;
  window->paint_area = area;
  if (!expedited) window->last_paint_ms = platform_monotonic_ms();
  window->paint_count++;
  if (erase) send_message(window, WM_ERASEBKGND, 0, 0);
  send_message(window, WM_PAINT, 0, 0);
  window->paint_area = {0, 0, 0, 0};
}

int64_t platform_paint_due(window_handle window) {
  if (!platform_window_alive(window) || !window->update_pending) return -1;
  if (window->update_expedited) return 0;
  return std::max<int64_t>(window->last_paint_ms + PAINT_FRAME_MS, 0);
}

int platform_paint_due_windows(int64_t now_ms) {
  int painted = 0;
  // By index: a paint may invalidate windows (itself included) or create new ones.
  for (size_t i = 0; i < dirty_windows.size();) {
    window_handle w = dirty_windows[i];
    if (!still_dirty(w)) {
      dirty_windows.erase(dirty_windows.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (platform_paint_due(w) > now_ms) {
      i++;
    } else {
      // Seen again: what the paint invalidated is due a frame later, not now.
      platform_paint_window(w, 0);
      painted = 1;
    }
  }
  return painted;
}

int64_t platform_next_paint_due() {
  int64_t next = -1;
  for (window_handle w : dirty_windows) {
    int64_t due = platform_paint_due(w);
    if (due >= 0 && (next < 0 || due < next)) next = due;
  }
  return next;
}

rect paint_begin(window_handle window) {
  if (!window) return {0, 0, 0, 0};
  // A WM_PAINT sent directly (not from an invalidation) draws the whole window.
  return rect_empty(window->paint_area) ? client_rect(window) : window->paint_area;
}

void paint_end(window_handle window) {
  if (window) window->paint_area = {0, 0, 0, 0};
}

int paints_reach_screen() { return platform_current_backend()->paint_pixels != nullptr; }

void paint_pixels(window_handle window, int x, int y, int width, int height,
                  const uint32_t* pixels, int stride_pixels) {
  if (!platform_window_alive(window) || !pixels || width <= 0 || height <= 0) return;
  platform_backend* b = platform_current_backend();
  if (b->paint_pixels) b->paint_pixels(window, x, y, width, height, pixels, stride_pixels);
}
