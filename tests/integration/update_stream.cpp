// SPDX-License-Identifier: Apache-2.0
// A stream of hundreds of small updates, cut into many TCP writes, shown in the default view
// (fitted, box filter): the client window is painted about once a frame, not once per
// received chunk, and once the stream ends every part of the view that a drawing changed
// has been painted since that change, the last update included.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "gfx/surface.h"
#include "gfx/view_map.h"
#include "gfx/view_state.h"
#include "platform/backend.h"
#include "rdp/session.h"
#include "shell/client_window.h"
#include "tests/support/client_harness.h"
#include "tests/support/scripted_server.h"

namespace {

constexpr int TILE = 40;  // the stream tiles the whole 800 x 600 desktop with these
constexpr int WINDOW_W = 480, WINDOW_H = 640;

// For each pixel of the view window, the count of desktop changes seen when it was last
// painted; and each change with its count. A change is shown once every pixel it maps to
// was painted at or after its count.
struct shown_record {
  window_handle window = nullptr;
  uint64_t changes = 0;
  std::vector<uint64_t> painted_at = std::vector<uint64_t>(size_t(WINDOW_W) * WINDOW_H);
  std::vector<std::pair<rect, uint64_t>> changed;  // desktop rectangle, its count
  void (*forward)(int, int, int, int) = nullptr;
};
shown_record shown;
platform_backend showing_backend;

void note_paint(window_handle w, int x, int y, int width, int height, const uint32_t*, int) {
  if (w != shown.window) return;
  for (int row = std::max(y, 0); row < std::min(y + height, WINDOW_H); row++)
    for (int col = std::max(x, 0); col < std::min(x + width, WINDOW_W); col++)
      shown.painted_at[size_t(row) * WINDOW_W + col] = shown.changes;
}

void note_change(int left, int top, int right, int bottom) {
  shown.changed.push_back({rect{left, top, right, bottom}, ++shown.changes});
  shown.forward(left, top, right, bottom);
}

// The changes whose view rectangle still has a pixel painted before them.
size_t changes_not_shown() {
  size_t missing = 0;
  for (const auto& [area, count] : shown.changed) {
    rect r;
    if (!desktop_rect_to_view(view_state, area.left, area.top, area.right, area.bottom, &r))
      continue;
    int late = 0;
    for (int y = r.top; y < r.bottom && !late; y++)
      for (int x = r.left; x < r.right && !late; x++)
        late = shown.painted_at[size_t(y) * WINDOW_W + x] < count;
    missing += late;
  }
  return missing;
}

lresult no_erase(window_handle, uint32_t, wparam, lparam) { return 0; }

constexpr message_entry view_table[] = {{WM_PAINT, on_client_paint}, {WM_ERASEBKGND, no_erase}};

lresult view_procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  return dispatch_table(view_table, std::size(view_table), w, m, wp, lp);
}

// The harness with a client window of the shell's own paint, its paints and the desktop's
// changes noted.
window_handle shown_view() {
  harness_setup();
  showing_backend = *headless_backend();
  showing_backend.paint_pixels = note_paint;
  platform_use_backend(&showing_backend);
  install_view_hooks();
  shown.forward = surface_events.changed;
  surface_events.changed = note_change;
  register_class({"StreamView", 0, view_procedure});
  client_surface_state = SURFACES_BEFORE_FIRST_PAINT;
  shown.window = create_window("StreamView", "", harness_window(), 0, 0, WINDOW_W, WINDOW_H, 0);
  client_window_layout(shown.window, WINDOW_W, WINDOW_H);
  return shown.window;
}

// Distinct colours for neighbouring indices, so a missed tile shows.
server_update spread_palette() {
  byte_vector rgb(768);
  for (int i = 0; i < 256; ++i) {
    rgb[3 * i] = uint8_t(i);
    rgb[3 * i + 1] = uint8_t(255 - i);
    rgb[3 * i + 2] = uint8_t(i * 29);
  }
  return {UPDATE_SLOW_PATH, 2, palette_update_body(rgb), 0};
}

server_update tile(int x, int y, uint8_t seed) {
  byte_vector rows(TILE * TILE);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(seed + i / TILE + (i % TILE) / 8);
  return {UPDATE_SLOW_PATH, 2, bitmap_update_body(x, y, TILE, TILE, rows), 0};
}

// The palette, then each tile of the desktop in turn; the last tile is (760, 560).
std::vector<server_update> tiled_desktop() {
  std::vector<server_update> u = {spread_palette()};
  for (int y = 0; y < desktop_height; y += TILE)
    for (int x = 0; x < desktop_width; x += TILE) u.push_back(tile(x, y, uint8_t(x / 8 + y / 4)));
  return u;
}

uint32_t colour(uint32_t pixel) { return pixel & 0xFFFFFF; }

}  // namespace

TEST(UpdateStream, FittedViewIsPaintedOnceAFrameAndEndsComplete) {
  window_handle view = shown_view();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view_state.zoom_mode, ZOOM_FITTED);
  scripted_server server;
  server.config.updates = tiled_desktop();
  server.config.chunk_size = 256;  // some 2000 writes, each its own received chunk
  server.config.chunk_pause_us = 100;
  ASSERT_TRUE(scripted_server_start(server));

  int paints_before = view->paint_count;
  int64_t start_ms = platform_monotonic_ms();
  harness_connect(server.port);
  // The last tile's first row is seed + 0 = 760 / 8 + 560 / 4 (mod 256).
  const uint32_t last_index = uint8_t(760 / 8 + 560 / 4);
  ASSERT_TRUE(harness_run_until(
      [&] {
        return server.stage == STAGE_UPDATES_SENT && palette[last_index] != 0 &&
               colour(back_buffer.row(560)[760]) == colour(palette[last_index]) &&
               !view->update_pending;
      },
      60000));
  int64_t elapsed_ms = platform_monotonic_ms() - start_ms;
  int paints = view->paint_count - paints_before;
  EXPECT_LE(paints, elapsed_ms / PAINT_FRAME_MS + 3) << "in " << elapsed_ms << " ms";

  EXPECT_GE(shown.changed.size(), size_t(desktop_width / TILE * (desktop_height / TILE)));
  EXPECT_EQ(changes_not_shown(), 0u) << "drawn, never painted since";
  EXPECT_TRUE(scripted_server_errors(server).empty());

  session_disconnect();
  harness_run_for(50);
  scripted_server_stop(server);
}
