// The screen presentation: update rectangles of changed desktop rectangles in every mode
// and orientation, the scroll limits, where the server's pointer lands, the scalers on
// small known images, what each paint draws (and only inside its update rectangle), and the
// lazy landscape refresh.
#include "gfx/view_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "gfx/invalidation_log.h"
#include "gfx/landscape.h"
#include "gfx/scale.h"
#include "gfx/surface.h"
#include "rdp/session.h"
#include "platform/backend.h"
#include "rdp/input.h"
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

class presentation : public ::testing::Test {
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
    logon_sent = 1;
    surface_state = 1;  // this window's first paint records it and makes the surfaces
    reset_clip();
    paint_now(nullptr);
    for (int y = 0; y < DESKTOP_HEIGHT; y++)
      for (int x = 0; x < DESKTOP_WIDTH; x++) back_buffer.row(y)[x] = coded(x, y);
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
TEST(presentation_before_first_paint, invalidations_only_reach_the_log) {
  register_class({"PresentationTest", 0, test_procedure});
  window_handle w = create_window("PresentationTest", "", nullptr, 0, 0, SCREEN_W, SCREEN_H, 0);
  ASSERT_NE(w, nullptr);
  w->update = {0, 0, 0, 0};  // what the window's creation asked for
  w->update_pending = 0;
  clear_recorded_invalidations();
  invalidate_desktop_rect(0, 0, 800, 600);
  invalidate_view();
  EXPECT_EQ(w->update_pending, 0);
  ASSERT_EQ(recorded_invalidations().size(), 1u);
  EXPECT_EQ(recorded_invalidations()[0].right, 800);
  destroy_window(w);
}

struct view_case {
  int zoom_mode, landscape, zoom_factor, scroll_x, scroll_y, view_width, view_height;
};

void apply(const view_case& v) {
  view_state = {v.zoom_mode, v.zoom_factor, v.scroll_x, v.scroll_y, v.landscape, v.view_width,
                v.view_height};
}

TEST_F(presentation, changed_desktop_rectangles_map_to_update_rectangles) {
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

TEST_F(presentation, scroll_limits_keep_the_view_on_the_displayed_image) {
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

TEST_F(presentation, rotating_twice_returns_to_the_first_view) {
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
TEST_F(presentation, server_pointer_lands_where_the_view_shows_the_point) {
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
    desktop_point d = screen_to_desktop(c.screen_x, c.screen_y);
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
}

// Area averages worked out by hand: the mean of the source area each screen pixel covers,
// partly covered pixels weighed by their share.
double covered_mean(const surface& s, int channel, double x0, double y0, double x1, double y1) {
  double sum = 0;
  for (int y = int(std::floor(y0)); y < y1; y++)
    for (int x = int(std::floor(x0)); x < x1; x++) {
      double share = (std::min(x1, x + 1.0) - std::max(x0, double(x))) *
                     (std::min(y1, y + 1.0) - std::max(y0, double(y)));
      uint32_t p = x >= 0 && y >= 0 && x < s.width && y < s.height ? s.row(y)[x] : 0;
      sum += share * ((p >> (8 * channel)) & 0xFF);
    }
  return sum / ((x1 - x0) * (y1 - y0));
}

surface small_image(int w, int h, const std::vector<uint32_t>& pixels) {
  surface s;
  s.width = w;
  s.height = h;
  s.pixels = pixels;
  return s;
}

TEST(scale, box_filter_averages_each_covered_area) {
  // 4 x 4 to 2 x 2: each screen pixel the rounded mean of a 2 x 2 block.
  surface even = small_image(4, 4, {0x000000, 0x000001, 0x0A0B0C, 0x202020,  //
                                    0x000000, 0x000000, 0x0C0D0E, 0x404040,  //
                                    0xFF00FF, 0xFF00FF, 0x010203, 0x010203,  //
                                    0xFF00FF, 0xFF00FE, 0x010203, 0x010204});
  uint32_t out[4];
  scale_box({&even, 0, 0, 4, 4}, out, 2, 2, 2);
  EXPECT_EQ(out[0], 0x000000u);  // 1/4 rounds down
  EXPECT_EQ(out[1], 0x1E1E1Fu);  // red 122/4 = 30.5 -> 31, green 120/4 = 30, blue 29.5 -> 30
  EXPECT_EQ(out[2], 0xFF00FFu);  // (0xFF*3+0xFE)/4 = 254.75 -> 255
  EXPECT_EQ(out[3], 0x010203u);  // 3.25 -> 3

  // 6 x 3 to 4 x 2: one and a half source pixels per screen pixel on each axis.
  std::vector<uint32_t> pixels;
  for (int i = 0; i < 18; i++) pixels.push_back(uint32_t(i * 37 % 256) | uint32_t(i * 91 % 256) << 8 | uint32_t(255 - i * 13) << 16);
  surface odd = small_image(6, 3, pixels);
  uint32_t out2[8];
  scale_box({&odd, 0, 0, 6, 3}, out2, 4, 2, 4);
  for (int j = 0; j < 2; j++)
    for (int i = 0; i < 4; i++)
      for (int ch = 0; ch < 3; ch++)
        EXPECT_NEAR(double((out2[j * 4 + i] >> (8 * ch)) & 0xFF),
                    covered_mean(odd, ch, i * 1.5, j * 1.5, i * 1.5 + 1.5, j * 1.5 + 1.5), 1.0)
            << i << "," << j << " channel " << ch;

  // Enlarging: 2 x 1 over 3 x 1; the middle screen pixel covers half of each.
  surface two = small_image(2, 1, {0x000064, 0x0000C8});
  uint32_t out3[3];
  scale_box({&two, 0, 0, 2, 1}, out3, 3, 1, 3);
  EXPECT_EQ(out3[0], 0x000064u);
  EXPECT_EQ(out3[1], 0x000096u);
  EXPECT_EQ(out3[2], 0x0000C8u);
}

TEST(scale, outside_the_image_counts_as_black_and_empty_sources_still_draw) {
  surface two = small_image(2, 2, {0x808080, 0x808080, 0x808080, 0x808080});
  uint32_t out[3];
  scale_box({&two, -2, 0, 6, 2}, out, 3, 1, 3);  // left third outside, right third outside
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 0x808080u);
  EXPECT_EQ(out[2], 0u);
  scale_box({&two, 1, 1, 2, 2}, out, 1, 1, 1);  // a quarter inside
  EXPECT_EQ(out[0], 0x202020u);
  scale_nearest({&two, -2, 0, 6, 2}, out, 3, 1, 3);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 0x808080u);
  EXPECT_EQ(out[2], 0u);
  uint32_t row[2] = {1, 1};
  scale_box({&two, 0, 0, 0, 0}, row, 2, 1, 2);  // zero extent: one source pixel
  EXPECT_EQ(row[0], 0x808080u);
  EXPECT_EQ(row[1], 0x808080u);
  uint32_t block[4] = {1, 1, 1, 1};
  copy_block({&two, 1, -1, 2, 2}, block, 2, 2, 2);
  EXPECT_EQ(block[0], 0u);
  EXPECT_EQ(block[1], 0u);
  EXPECT_EQ(block[2], 0x808080u);
  EXPECT_EQ(block[3], 0u);
}

TEST_F(presentation, first_paint_makes_the_surfaces_and_only_the_update_rectangle_is_drawn) {
  EXPECT_EQ(surface_state, 2);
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

TEST_F(presentation, each_mode_draws_its_source_rectangle) {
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
    logon_sent = c.logon;
    paint_now(&c.update);
    uint32_t want = c.desktop_x < 0 ? 0 : coded(c.desktop_x, c.desktop_y);
    EXPECT_EQ(at(c.screen_x, c.screen_y), want)
        << "mode " << c.view.zoom_mode << " landscape " << c.view.landscape << " at "
        << c.screen_x << "," << c.screen_y;
  }
}

TEST_F(presentation, fitted_view_is_the_box_average_of_the_desktop) {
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

TEST_F(presentation, without_session_or_picture_and_in_unknown_modes_the_view_is_black) {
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

TEST_F(presentation, landscape_is_turned_at_paint_time_only_after_a_change) {
  // The rotation rule at the corners: desktop (799, 0) at the top left, (0, 599) at the
  // bottom right. Upright paints make no turned image.
  landscape_buffer = surface{};
  paint_now(nullptr);
  EXPECT_TRUE(landscape_buffer.pixels.empty());
  apply({1, 1, 20, 0, 0, 480, 614});
  paint_now(nullptr);
  EXPECT_EQ(surface_dirty, 0);
  EXPECT_EQ(landscape_buffer.width, 600);
  EXPECT_EQ(landscape_buffer.height, 800);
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

}  // namespace
