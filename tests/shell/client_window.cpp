// SPDX-License-Identifier: Apache-2.0
// The client window's view: update rectangles of changed desktop rectangles in every mode
// and orientation, the scroll limits, where the server's pointer lands, what each paint
// draws (and only inside its update rectangle), the fitted view with its aspect kept, the
// lazy landscape refresh, the hooks it fills in and its size following the main window.
#include "rdp/session.h"
#include "shell/session_owner.h"
#include "shell/client_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "gfx/landscape.h"
#include "gfx/surface.h"
#include "gfx/view_map.h"
#include "gfx/view_state.h"
#include "platform/backend.h"
#include "rdp/pointer.h"
#include "rdp/session.h"
#include "shell/settings.h"
#include "shell/shell_state.h"

namespace {

constexpr int SCREEN_W = 480, SCREEN_H = 640;

struct paint_call {
  int x, y, w, h;
};

// The headless backend, but every paint_pixels call is kept and drawn into `screen`.
std::vector<paint_call> painted;
std::vector<uint32_t> screen(SCREEN_W * SCREEN_H, 0xDEADBEEF);
platform_backend recording;

void record_paint(window_handle, int x, int y, int w, int h, const uint32_t* pixels, int stride) {
  painted.push_back({x, y, w, h});
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++)
      if (x + i >= 0 && x + i < SCREEN_W && y + j >= 0 && y + j < SCREEN_H)
        screen[(y + j) * SCREEN_W + x + i] = pixels[static_cast<size_t>(j) * stride + i];
}

lresult test_procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  if (m == WM_PAINT) return on_client_paint(w, m, wp, lp);
  if (m == WM_ERASEBKGND) return 0;
  return default_window_procedure(w, m, wp, lp);
}

// Desktop pixel (x, y) of the test image: red x, green y, blue both (low bytes).
uint32_t coded(int x, int y) { return (x & 0xFF) | (y & 0xFF) << 8 | ((x + y) & 0xFF) << 16; }

class client_view : public ::testing::Test {
 protected:
  window_handle window = nullptr;

  void SetUp() override {
    recording = *headless_backend();
    recording.paint_pixels = record_paint;
    platform_use_backend(&recording);
    register_class({"PresentationTest", 0, test_procedure});
    window = create_window("PresentationTest", "", nullptr, 0, 0, SCREEN_W, SCREEN_H, 0);
    ASSERT_NE(window, nullptr);
    view_state = {};
    settings.scale_filter = 0;
    session_active = 1;
    conn_phase = PHASE_RUNNING;  // the client info is sent
    install_view_hooks();
    client_surface_state = SURFACES_BEFORE_FIRST_PAINT;  // this window's first paint records it
    reset_clip();
    paint_now(nullptr);
    for (int y = 0; y < desktop_height; y++)
      for (int x = 0; x < desktop_width; x++) back_buffer.row(y)[x] = coded(x, y);
    surface_dirty = 1;
    take_update();
  }
  void TearDown() override {
    settings.auto_connect = 0;
    session_active = 0;
    connecting = 0;
    destroy_window(window);
    platform_use_backend(headless_backend());
  }

  // Paints the area (null: the whole window) as an invalidation followed by WM_PAINT would.
  void paint_now(const rect* area) {
    invalidate_rect(window, area, 0);
    painted.clear();
    platform_paint_window(window, 0);
  }
  // The update rectangle collected since the last call, and whether it asked for erase.
  rect take_update(int* erase = nullptr) {
    rect r = window->update_pending ? window->update : rect{0, 0, 0, 0};
    if (erase) *erase = window->update_erase;
    window->update = {0, 0, 0, 0};
    window->update_pending = window->update_erase = 0;
    return r;
  }
  static uint32_t at(int x, int y) { return screen[y * SCREEN_W + x]; }
};

bool same(const rect& a, const rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Runs before any paint of this program (the first suite in the file).
TEST(client_view_before_first_paint, invalidations_wait_for_the_first_paint) {
  platform_use_backend(headless_backend());
  register_class({"PresentationTest", 0, test_procedure});
  window_handle w = create_window("PresentationTest", "", nullptr, 0, 0, SCREEN_W, SCREEN_H, 0);
  ASSERT_NE(w, nullptr);
  w->update = {0, 0, 0, 0};  // what the window's creation asked for
  w->update_pending = 0;
  install_view_hooks();
  ASSERT_EQ(surface_events.changed, invalidate_desktop_rect);
  surface_events.changed(0, 0, desktop_width, desktop_height);
  invalidate_view();
  EXPECT_EQ(w->update_pending, 0);
  destroy_window(w);
}

struct view_case {
  int zoom_mode, landscape, zoom_factor, scroll_x, scroll_y, view_width, view_height;
};

void apply(const view_case& v) {
  view_state = {v.zoom_mode, v.zoom_factor, v.scroll_x, v.scroll_y, v.landscape, v.view_width,
                v.view_height};
}

TEST_F(client_view, changed_desktop_rectangles_map_to_update_rectangles) {
  const struct {
    view_case view;
    rect desktop, expected;  // expected empty: nothing invalidated
  } cases[] = {
      {{1, 0, 20, 100, 0, 480, 614}, {150, 0, 160, 10}, {50, 0, 60, 10}},
      {{1, 1, 20, 0, 0, 480, 614}, {790, 0, 800, 20}, {0, 0, 20, 10}},  // top-right corner
      {{1, 1, 20, 10, 30, 480, 614}, {700, 50, 710, 60}, {40, 60, 50, 70}},
      {{1, 0, 20, 100, 0, 480, 614}, {0, 0, 50, 10}, {0, 0, 0, 0}},  // scrolled out of view
      {{1, 0, 20, 0, 0, 480, 614}, {INT_MIN, 70, INT_MAX, 71}, {0, 70, 480, 71}},
      {{2, 0, 20, 0, 0, 480, 614}, {30, 30, 60, 60}, {19, 19, 41, 41}},
      {{2, 0, 20, 30, 60, 480, 614}, {60, 90, 90, 120}, {19, 19, 41, 41}},
      {{2, 0, 30, 0, 0, 480, 614}, {50, 50, 50, 50}, {49, 49, 51, 51}},  // equal: first lowered
      {{2, 1, 20, 0, 0, 480, 614}, {30, 30, 60, 60}, {19, 492, 41, 514}},
      {{3, 0, 20, 0, 0, 240, 294}, {0, 0, 800, 600}, {0, 0, 240, 294}},  // widening clamped
      {{3, 0, 20, 0, 0, 240, 294}, {100, 100, 200, 200}, {29, 48, 61, 99}},
      {{3, 1, 20, 0, 0, 480, 614}, {0, 0, 800, 600}, {0, 0, 480, 614}},
      {{3, 1, 20, 0, 0, 480, 614}, {100, 50, 200, 150}, {39, 459, 121, 538}},
      {{4, 0, 20, 50, 50, 480, 614}, {10, 20, 30, 40}, {10, 20, 30, 40}},  // as given
      {{0, 1, 20, 50, 50, 480, 614}, {10, 20, 30, 40}, {10, 20, 30, 40}},
  };
  for (const auto& c : cases) {
    apply(c.view);
    invalidate_desktop_rect(c.desktop.left, c.desktop.top, c.desktop.right, c.desktop.bottom);
    int erase = -1;
    rect r = take_update(&erase);
    EXPECT_TRUE(same(r, c.expected))
        << "mode " << c.view.zoom_mode << " landscape " << c.view.landscape << " desktop "
        << c.desktop.left << "," << c.desktop.top << " -> " << r.left << "," << r.top << ","
        << r.right << "," << r.bottom;
    EXPECT_EQ(erase, 0);
  }
}

// Drawing orders within what is already due add nothing; under another view (changed with
// nothing invalidated) or once the update went, a change is mapped again.
TEST_F(client_view, changes_within_the_due_update_are_mapped_again_only_when_needed) {
  const view_case small{3, 0, 20, 0, 0, 240, 294}, large{3, 0, 20, 0, 0, 480, 614};
  const rect outer{0, 0, 400, 300}, inner{100, 100, 200, 200};
  auto mapped = [](const view_case& v, const rect& d) {
    apply(v);
    rect r;
    desktop_rect_to_view(view_state, d.left, d.top, d.right, d.bottom, &r);
    return r;
  };
  rect first = mapped(small, outer), second = mapped(large, inner);
  apply(small);
  invalidate_desktop_rect(outer.left, outer.top, outer.right, outer.bottom);
  invalidate_desktop_rect(inner.left, inner.top, inner.right, inner.bottom);
  EXPECT_TRUE(same(take_update(), first));
  invalidate_desktop_rect(outer.left, outer.top, outer.right, outer.bottom);
  apply(large);
  invalidate_desktop_rect(inner.left, inner.top, inner.right, inner.bottom);
  EXPECT_TRUE(same(take_update(), rect_union(first, second))) << "mapped under the new view";
  invalidate_desktop_rect(inner.left, inner.top, inner.right, inner.bottom);
  EXPECT_TRUE(same(take_update(), second)) << "the update went: mapped again";
}

TEST_F(client_view, scroll_limits_keep_the_view_on_the_displayed_image) {
  const struct {
    view_case view;  // scroll_x and scroll_y as panned
    int scroll_x, scroll_y;
  } cases[] = {
      {{1, 0, 20, -5, -7, 480, 614}, 0, 0},
      {{1, 0, 20, 400, 10, 480, 614}, 320, 0},  // the view is taller than the image
      {{1, 0, 20, 319, 0, 480, 294}, 319, 0},
      {{1, 1, 20, 400, 300, 480, 614}, 120, 186},
      {{2, 0, 20, 200, 0, 480, 614}, 80, 0},
      {{2, 0, 20, 50, 100, 240, 294}, 50, 100},
      {{2, 0, 30, 400, 10, 480, 614}, 320, 0},  // like mode 1
      {{2, 1, 20, 50, 50, 480, 614}, 0, 0},     // 720 x 921 of image: wider and taller
      {{3, 0, 20, 500, 500, 480, 614}, 500, 500},
      {{3, 1, 20, -1, 900, 480, 614}, 0, 900},
  };
  for (const auto& c : cases) {
    apply(c.view);
    apply_scroll_limits();
    EXPECT_EQ(view_state.scroll_x, c.scroll_x) << c.view.zoom_mode << " " << c.view.scroll_x;
    EXPECT_EQ(view_state.scroll_y, c.scroll_y) << c.view.zoom_mode << " " << c.view.scroll_y;
    int erase = 0;
    EXPECT_TRUE(same(take_update(&erase), {0, 0, SCREEN_W, SCREEN_H}));
    EXPECT_EQ(erase, 1);
  }
}

TEST_F(client_view, rotating_twice_returns_to_the_first_view) {
  apply({1, 0, 20, 60, 40, 480, 614});
  const rect expected[] = {{60, 430, 70, 440}, {240, 60, 250, 70}};
  for (const rect& e : expected) {  // what the rotate command does: turn, swap the scroll
    view_state.landscape ^= 1;
    std::swap(view_state.scroll_x, view_state.scroll_y);
    invalidate_desktop_rect(300, 100, 310, 110);
    EXPECT_TRUE(same(take_update(), e));
  }
  EXPECT_EQ(view_state.scroll_x, 60);
  EXPECT_EQ(view_state.scroll_y, 40);
}

// The pointer goes back to where a tap would have to be to reach the same desktop point.
TEST_F(client_view, server_pointer_lands_where_the_view_shows_the_point) {
  const struct {
    view_case view;
    int screen_x, screen_y;  // a tap here...
    int desktop_x, desktop_y;  // ...reaches this point, and the pointer comes back to the tap
    int inside;
  } cases[] = {
      {{2, 0, 20, 100, 50, 480, 614}, 40, 60, 160, 140, 1},
      {{1, 1, 20, 0, 0, 480, 614}, 10, 20, 780, 10, 1},
      {{1, 0, 20, 100, 50, 480, 614}, 5, 7, 105, 57, 1},
      {{1, 1, 20, 30, 40, 480, 614}, 0, 0, 760, 30, 1},
      {{3, 0, 20, 0, 0, 400, 300}, 200, 150, 400, 300, 1},
      {{3, 1, 20, 0, 0, 300, 400}, 150, 100, 600, 300, 1},
      {{3, 0, 20, 0, 0, 240, 268}, 240, 268, 800, 600, 0},  // the view's far edge
  };
  for (const auto& c : cases) {
    apply(c.view);
    view_point d = screen_to_desktop(c.screen_x, c.screen_y);
    EXPECT_EQ(d.x, c.desktop_x);
    EXPECT_EQ(d.y, c.desktop_y);
    int cx = -1, cy = -1;
    EXPECT_EQ(desktop_to_client(c.desktop_x, c.desktop_y, &cx, &cy), c.inside);
    EXPECT_EQ(cx, c.screen_x);
    EXPECT_EQ(cy, c.screen_y);
  }
  apply({1, 0, 20, 100, 0, 480, 614});
  int cx, cy;
  EXPECT_EQ(desktop_to_client(50, 10, &cx, &cy), 0);  // scrolled out to the left
  EXPECT_EQ(desktop_to_client(580, 10, &cx, &cy), 0);
  EXPECT_EQ(desktop_to_client(579, 10, &cx, &cy), 1);

  // Through the pointer hook: the device cursor follows while the point shows.
  ASSERT_EQ(owner_events.pointer_moved, follow_server_pointer);
  platform_cursor.x = platform_cursor.y = -1;
  pointer_moved_to_desktop(50, 10);
  EXPECT_EQ(platform_cursor.x, -1);
  pointer_moved_to_desktop(579, 10);
  EXPECT_EQ(platform_cursor.x, 479);
  EXPECT_EQ(platform_cursor.y, 10);
}

TEST_F(client_view, first_paint_makes_the_surfaces_and_only_the_update_rectangle_is_drawn) {
  EXPECT_EQ(client_surface_state, SURFACES_READY);
  EXPECT_TRUE(surfaces_exist());
  apply({1, 0, 20, 100, 50, 480, 614});
  rect area{10, 20, 30, 50};
  paint_now(&area);
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0].x, 10);
  EXPECT_EQ(painted[0].y, 20);
  EXPECT_EQ(painted[0].w, 20);
  EXPECT_EQ(painted[0].h, 30);
  EXPECT_EQ(at(10, 20), coded(110, 70));
  EXPECT_EQ(at(29, 49), coded(129, 99));
  // Below the view (the menu bar's rows) nothing is drawn.
  rect low{0, 600, 480, 640};
  paint_now(&low);
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0].y, 600);
  EXPECT_EQ(painted[0].h, 14);
  rect bar{0, 614, 480, 640};
  paint_now(&bar);
  EXPECT_TRUE(painted.empty());
}

TEST_F(client_view, each_mode_draws_its_source_rectangle) {
  settings.scale_filter = 1;  // nearest: each screen pixel names the desktop pixel it shows
  const struct {
    view_case view;
    int logon;
    rect update;
    int screen_x, screen_y, desktop_x, desktop_y;  // desktop -1: black
  } cases[] = {
      {{1, 0, 20, 100, 50, 480, 614}, 1, {0, 0, 480, 614}, 479, 549, 579, 599},
      {{1, 0, 20, 100, 50, 480, 614}, 1, {0, 0, 480, 614}, 0, 550, -1, -1},  // below the image
      {{1, 1, 20, 0, 0, 480, 614}, 1, {0, 0, 480, 614}, 0, 0, 799, 0},
      {{1, 1, 20, 300, 0, 480, 614}, 1, {0, 0, 480, 614}, 299, 10, 789, 599},
      {{1, 1, 20, 300, 0, 480, 614}, 1, {0, 0, 480, 614}, 300, 10, -1, -1},  // past its right edge
      {{2, 0, 20, 10, 0, 480, 614}, 1, {20, 0, 40, 1}, 20, 0, 40, 0},
      {{2, 0, 20, 10, 0, 480, 614}, 1, {20, 0, 40, 1}, 21, 0, 42, 0},
      {{2, 0, 20, 10, 0, 480, 614}, 1, {20, 0, 40, 1}, 22, 0, 43, 0},
      {{2, 0, 20, 10, 0, 480, 614}, 1, {20, 0, 40, 1}, 39, 0, 69, 0},
      {{2, 0, 20, 0, 0, 480, 614}, 1, {0, 600, 1, 614}, 0, 613, -1, -1},  // rows 900.. of 600
      {{3, 0, 20, 0, 0, 400, 300}, 1, {0, 0, 400, 300}, 0, 0, 1, 1},
      {{3, 0, 20, 0, 0, 400, 300}, 1, {0, 0, 400, 300}, 399, 299, 799, 599},
      {{3, 1, 20, 0, 0, 300, 400}, 1, {0, 0, 300, 400}, 0, 0, 798, 1},
      // While the logon is not sent the status text shows upright and one-to-one.
      {{3, 1, 20, 0, 0, 480, 614}, 0, {0, 0, 480, 614}, 479, 30, 479, 30},
      {{2, 0, 20, 0, 0, 480, 614}, 0, {0, 0, 480, 614}, 5, 6, 5, 6},
  };
  for (const auto& c : cases) {
    apply(c.view);
    conn_phase = c.logon ? PHASE_RUNNING : PHASE_NONE;
    paint_now(&c.update);
    uint32_t want = c.desktop_x < 0 ? 0 : coded(c.desktop_x, c.desktop_y);
    EXPECT_EQ(at(c.screen_x, c.screen_y), want)
        << "mode " << c.view.zoom_mode << " landscape " << c.view.landscape << " at "
        << c.screen_x << "," << c.screen_y;
  }
}

TEST_F(client_view, fitted_view_is_the_box_average_of_the_desktop) {
  apply({3, 0, 20, 0, 0, 400, 300});
  paint_now(nullptr);
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0].w, 400);
  EXPECT_EQ(painted[0].h, 300);
  for (int y : {0, 1, 150, 299})
    for (int x : {0, 7, 200, 399}) {
      // Screen pixel (x, y) covers desktop pixels 2x, 2x + 1 and 2y, 2y + 1.
      int r = 0, g = 0, b = 0;
      for (int dy = 0; dy < 2; dy++)
        for (int dx = 0; dx < 2; dx++) {
          uint32_t p = coded(2 * x + dx, 2 * y + dy);
          r += p & 0xFF, g += p >> 8 & 0xFF, b += p >> 16 & 0xFF;
        }
      uint32_t want = uint32_t((r + 2) / 4) | uint32_t((g + 2) / 4) << 8 | uint32_t((b + 2) / 4) << 16;
      EXPECT_EQ(at(x, y), want) << x << "," << y;
    }
}

TEST_F(client_view, without_session_or_picture_and_in_unknown_modes_the_view_is_black) {
  session_active = connecting = 0;
  settings.auto_connect = 1;  // and no session closed by the user: no start picture yet
  shell_state.user_disconnected = 0;
  paint_now(nullptr);
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0].h, 614);
  EXPECT_EQ(at(100, 100), 0u);
  connecting = 1;
  apply({1, 0, 20, 0, 0, 480, 614});
  paint_now(nullptr);
  EXPECT_EQ(at(100, 100), coded(100, 100));
  apply({7, 0, 20, 0, 0, 480, 614});
  paint_now(nullptr);
  EXPECT_EQ(at(100, 100), 0u);
}

TEST_F(client_view, landscape_is_turned_at_paint_time_only_after_a_change) {
  // The rotation rule at the corners: desktop (799, 0) at the top left, (0, 599) at the
  // bottom right. Upright paints make no turned image.
  landscape_buffer = surface{};
  paint_now(nullptr);
  EXPECT_TRUE(landscape_buffer.pixels.empty());
  apply({1, 1, 20, 0, 0, 480, 614});
  paint_now(nullptr);
  EXPECT_EQ(landscape_buffer.width, 600);
  EXPECT_EQ(landscape_buffer.height, 800);
  EXPECT_EQ(surface_dirty, 0);
  EXPECT_EQ(landscape_buffer.row(0)[0], coded(799, 0));
  EXPECT_EQ(landscape_buffer.row(799)[0], coded(0, 0));
  EXPECT_EQ(landscape_buffer.row(799)[599], coded(0, 599));
  EXPECT_EQ(landscape_buffer.row(0)[599], coded(799, 599));
  EXPECT_EQ(landscape_buffer.row(9)[20], coded(790, 20));

  back_buffer.row(0)[799] = 0x123456;  // changed without a drawing operation: not seen
  paint_now(nullptr);
  EXPECT_EQ(at(0, 0), coded(799, 0));
  EXPECT_EQ(refresh_landscape(), 0);

  fill_rect(790, 0, 10, 20, 0x00ABCDEF);  // a drawing operation marks the change
  EXPECT_EQ(surface_dirty, 1);
  EXPECT_TRUE(same(take_update(), {0, 0, 20, 10}));
  apply({1, 0, 20, 0, 0, 480, 614});
  paint_now(nullptr);
  EXPECT_EQ(surface_dirty, 1);  // upright paints leave the turn for later
  apply({1, 1, 20, 0, 0, 480, 614});
  paint_now(nullptr);
  EXPECT_EQ(surface_dirty, 0);
  EXPECT_EQ(at(0, 0), 0x00ABCDEFu);
  EXPECT_EQ(at(19, 9), 0x00ABCDEFu);
}

// fit_aspect: the whole desktop as large as the view allows at its own aspect, centred,
// with black bars beside it; invalidations land inside the box.
TEST_F(client_view, fitted_view_with_its_aspect_kept_has_black_bars) {
  settings.scale_filter = 1;
  const struct {
    int landscape;
    int screen_x, screen_y, desktop_x, desktop_y;  // desktop -1: black
  } cases[] = {
      // Upright on 480 x 614: 480 x 360 from row 127 on.
      {0, 100, 126, -1, -1}, {0, 100, 487, -1, -1}, {0, 0, 127, 0, 0}, {0, 479, 486, 799, 599},
      {0, 240, 307, 400, 300},
      // Turned: 460 x 614 from column 10 on; image (0, 0) is desktop pixel (799, 0).
      {1, 9, 300, -1, -1}, {1, 470, 300, -1, -1}, {1, 10, 0, 799, 0}, {1, 469, 613, 0, 599},
  };
  for (const auto& c : cases) {
    view_state = {ZOOM_FITTED, 20, 0, 0, c.landscape, 480, 614, 1};
    paint_now(nullptr);
    uint32_t want = c.desktop_x < 0 ? 0 : coded(c.desktop_x, c.desktop_y);
    EXPECT_EQ(at(c.screen_x, c.screen_y), want)
        << "landscape " << c.landscape << " at " << c.screen_x << "," << c.screen_y;
  }
  // A partial update reads from its own origin in the image, truncated as in the
  // stretched view: (200 - 0) * 800 / 480 and (300 - 127) * 600 / 360.
  view_state = {ZOOM_FITTED, 20, 0, 0, 0, 480, 614, 1};
  rect part{200, 300, 210, 310};
  paint_now(&part);
  EXPECT_EQ(at(200, 300), coded(333, 288));
  view_state = {ZOOM_FITTED, 20, 0, 0, 0, 480, 614, 1};
  invalidate_desktop_rect(0, 0, desktop_width, desktop_height);
  EXPECT_TRUE(same(take_update(), {0, 126, 480, 488}));
}

// Through the session's logon-screen event, as a connection wires it.
TEST_F(client_view, desktop_saves_make_the_armed_password_typing_due) {
  install_session_events();
  const password_typing_state steps[][2] = {{PASSWORD_TYPING_IDLE, PASSWORD_TYPING_IDLE},
                                            {PASSWORD_TYPING_ARMED, PASSWORD_TYPING_DUE},
                                            {PASSWORD_TYPING_DUE, PASSWORD_TYPING_DUE}};
  for (const auto& step : steps) {
    connection_reset();  // a new attempt, running
    ASSERT_NE(surface_events.desktop_saved, nullptr);
    conn_phase = PHASE_RUNNING;
    connection.running_since_ms = session_now_ms();
    shell_state.password_typing = step[0];
    save_desktop(0, 0, 0, 2, 2);
    EXPECT_EQ(shell_state.password_typing, step[1]) << step[0];
  }
  shell_state.password_typing = PASSWORD_TYPING_IDLE;
}

// The main window's size: the view is its client area less the bar, the scroll position
// comes back onto the image, and the whole client window is drawn again.
TEST_F(client_view, the_view_follows_the_main_windows_size_and_the_scroll_is_clamped) {
  const struct {
    view_case view;  // before
    int width, height;
    int view_width, view_height, scroll_x, scroll_y;
  } cases[] = {
      {{1, 0, 20, 300, 200, 480, 614}, 1000, 700, 1000, 674, 0, 0},  // the image is smaller
      {{1, 0, 20, 700, 500, 480, 614}, 320, 400, 320, 374, 480, 226},
      {{1, 1, 20, 700, 500, 480, 614}, 320, 400, 320, 374, 280, 426},
      {{2, 0, 20, 700, 500, 480, 614}, 320, 400, 320, 374, 320, 39},  // 480 x 561 seen
      {{3, 0, 20, 700, 500, 480, 614}, 320, 400, 320, 374, 700, 500},  // fitted: not scrolled
      {{1, 0, 20, 10, 10, 480, 614}, 100, 10, 100, 0, 10, 10},  // lower than the bar
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.view.zoom_mode << " to " << c.width << "x"
                                    << c.height);
    apply(c.view);
    take_update();
    client_window_layout(window, c.width, c.height);
    EXPECT_EQ(view_state.view_width, c.view_width);
    EXPECT_EQ(view_state.view_height, c.view_height);
    EXPECT_EQ(view_state.scroll_x, c.scroll_x);
    EXPECT_EQ(view_state.scroll_y, c.scroll_y);
    EXPECT_TRUE(same(client_rect(window), {0, 0, c.width, c.height}));
    int erase = 0;
    EXPECT_TRUE(same(take_update(&erase), {0, 0, c.width, c.height}));
    EXPECT_EQ(erase, 1);
  }
}

}  // namespace

namespace {

// The server's first update after activation is painted at once, even in the frame a paint
// just started; the changes after it wait for frames again.
TEST_F(client_view, first_update_after_activation_waits_for_no_frame) {
  install_session_events();
  struct step {
    bool activate;
    int x;  // a 10 x 10 change at (x, 10)
    bool at_once;
  } steps[] = {{false, 10, false}, {true, 30, true}, {false, 50, false}, {true, 70, true}};
  for (const step& s : steps) {
    paint_now(nullptr);  // a paint: its frame starts now
    if (s.activate) owner_events.activated();
    surface_events.changed(s.x, 10, s.x + 10, 20);
    // Due at 0: expedited; else at the end of the paint's frame (however slow the machine).
    int64_t due = platform_paint_due(window);
    EXPECT_EQ(due, s.at_once ? 0 : window->last_paint_ms + PAINT_FRAME_MS) << s.x;
    take_update();
  }
}

}  // namespace

namespace {

// Headless, a paint reaches no screen: the view is neither scaled nor turned for it (the
// turned image stays unmade, the surface stays dirty), while a window's paint does both.
TEST_F(client_view, a_paint_that_reaches_no_screen_makes_nothing) {
  apply({1, 1, 20, 0, 0, 480, 614});  // fitted and turned: the costliest view
  for (bool shown : {false, true}) {
    landscape_buffer = surface{};
    fill_rect(0, 0, 10, 10, 0x00ABCDEF);
    platform_use_backend(shown ? &recording : headless_backend());
    paint_now(nullptr);
    EXPECT_EQ(painted.empty(), !shown) << shown;
    EXPECT_EQ(landscape_buffer.pixels.empty(), !shown) << shown;
    EXPECT_EQ(surface_dirty, shown ? 0 : 1) << shown;
  }
}

}  // namespace
