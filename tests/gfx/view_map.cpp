// SPDX-License-Identifier: Apache-2.0
// The view mapping table read both ways: every zoom mode and orientation is in it once, and
// a point taken to the screen and back (or to the desktop and back) returns to itself,
// exactly one-to-one and within the size of a pixel where the view is scaled.
#include "gfx/view_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/surface.h"

namespace {

TEST(view_map, the_table_holds_each_mode_and_orientation_once) {
  int seen[4][2] = {};
  for (const view_mapping& m : view_mappings()) {
    ASSERT_GE(m.zoom_mode, ZOOM_ONE_TO_ONE);
    ASSERT_LE(m.zoom_mode, ZOOM_FITTED);
    ASSERT_TRUE(m.landscape == 0 || m.landscape == 1);
    EXPECT_EQ(m.zoom->zoom_mode, m.zoom_mode);
    EXPECT_EQ(m.turn->landscape, m.landscape);
    seen[m.zoom_mode][m.landscape]++;
    view_state_record v;
    v.zoom_mode = m.zoom_mode;
    v.landscape = m.landscape ? 5 : 0;  // any non-zero value turns
    EXPECT_EQ(view_mapping_of(v), &m);
  }
  for (int mode = ZOOM_ONE_TO_ONE; mode <= ZOOM_FITTED; mode++)
    for (int turned = 0; turned < 2; turned++) EXPECT_EQ(seen[mode][turned], 1) << mode << turned;
  view_state_record unknown;
  for (int mode : {0, 4, -1, 30}) {
    unknown.zoom_mode = mode;
    EXPECT_EQ(view_mapping_of(unknown), nullptr) << mode;
  }
}

// The view states each mapping is tried under: scroll positions, factors, view sizes, the
// aspect kept or not.
std::vector<view_state_record> views_for(int mode, int landscape) {
  std::vector<view_state_record> out;
  const struct {
    int factor, scroll_x, scroll_y, width, height, aspect;
  } rows[] = {
      {20, 0, 0, 480, 614, 0},  {20, 100, 50, 480, 614, 0}, {23, 37, 11, 240, 294, 0},
      {30, 60, 40, 320, 374, 0}, {26, 0, 0, 1000, 674, 1},  {20, 0, 0, 480, 614, 1},
      {29, 5, 9, 240, 294, 1},
  };
  for (const auto& r : rows)
    out.push_back({mode, r.factor, r.scroll_x, r.scroll_y, landscape, r.width, r.height, r.aspect});
  return out;
}

// How far a point may come back from where it started, in the units of the space it
// started in: nothing one-to-one; otherwise one pixel of the other space, rounded up, as
// each way truncates once.
long long desktop_slack(const view_mapping& m, const view_state_record& v) {
  if (!m.zoom->scaled) return 0;
  view_point per_screen = m.zoom->extent_to_image({1000, 1000}, v, *m.turn);
  return std::max(per_screen.x, per_screen.y) / 1000 + 1;
}

long long screen_slack(const view_mapping& m, const view_state_record& v) {
  if (!m.zoom->scaled) return 0;
  view_point a = m.zoom->to_screen({0, 0}, v, *m.turn);
  view_point b = m.zoom->to_screen({1000, 1000}, v, *m.turn);
  return std::max(b.x - a.x, b.y - a.y) / 1000 + 1;
}

TEST(view_map, desktop_points_return_from_the_screen) {
  for (const view_mapping& m : view_mappings())
    for (const view_state_record& v : views_for(m.zoom_mode, m.landscape)) {
      SCOPED_TRACE(testing::Message() << "mode " << m.zoom_mode << " landscape " << m.landscape
                                      << " factor " << v.zoom_factor << " view " << v.view_width
                                      << "x" << v.view_height << " aspect " << v.fit_aspect);
      long long slack = desktop_slack(m, v);
      for (int y = 0; y <= desktop_height; y += 7)
        for (int x = 0; x <= desktop_width; x += 9) {
          view_point s = map_to_screen(m, {x, y}, v);
          view_point d = map_to_desktop(m, s, v);
          ASSERT_LE(std::llabs(d.x - x), slack) << x << "," << y << " -> " << s.x << "," << s.y;
          ASSERT_LE(std::llabs(d.y - y), slack) << x << "," << y << " -> " << s.x << "," << s.y;
        }
    }
}

TEST(view_map, screen_points_return_from_the_desktop) {
  for (const view_mapping& m : view_mappings())
    for (const view_state_record& v : views_for(m.zoom_mode, m.landscape)) {
      SCOPED_TRACE(testing::Message() << "mode " << m.zoom_mode << " landscape " << m.landscape
                                      << " factor " << v.zoom_factor << " view " << v.view_width
                                      << "x" << v.view_height << " aspect " << v.fit_aspect);
      long long slack = screen_slack(m, v);
      rect box = m.zoom_mode == ZOOM_FITTED ? fitted_image_rect(v, *m.turn)
                                            : rect{0, 0, v.view_width, v.view_height};
      for (int y = box.top; y < box.bottom; y += 5)
        for (int x = box.left; x < box.right; x += 3) {
          view_point d = map_to_desktop(m, {x, y}, v);
          view_point s = map_to_screen(m, d, v);
          ASSERT_LE(std::llabs(s.x - x), slack) << x << "," << y << " -> " << d.x << "," << d.y;
          ASSERT_LE(std::llabs(s.y - y), slack) << x << "," << y << " -> " << d.x << "," << d.y;
        }
    }
}

// The corners of the image land on the corners of what the view shows of it.
TEST(view_map, the_desktop_corners_land_on_the_image_box) {
  const struct {
    view_state_record v;
    rect box;  // where desktop (0, 0) .. (800, 600) lands, as left, top, right, bottom
  } cases[] = {
      {{ZOOM_FITTED, 20, 0, 0, 0, 480, 614, 0}, {0, 0, 480, 614}},
      {{ZOOM_FITTED, 20, 0, 0, 0, 480, 614, 1}, {0, 127, 480, 487}},
      {{ZOOM_FITTED, 20, 0, 0, 0, 1000, 674, 1}, {51, 0, 949, 674}},
      {{ZOOM_FITTED, 20, 0, 0, 1, 480, 614, 1}, {10, 0, 470, 614}},
      {{ZOOM_ONE_TO_ONE, 20, 100, 50, 0, 480, 614, 1}, {-100, -50, 700, 550}},
      {{ZOOM_SCALED, 20, 30, 60, 0, 480, 614, 0}, {-20, -40, 513, 360}},
  };
  for (const auto& c : cases) {
    const view_mapping* m = view_mapping_of(c.v);
    ASSERT_NE(m, nullptr);
    // Upright the top left corner is desktop (0, 0); turned it is (800, 0).
    view_point a = map_to_screen(*m, {c.v.landscape ? desktop_width : 0, 0}, c.v);
    view_point b = map_to_screen(*m, {c.v.landscape ? 0 : desktop_width, desktop_height}, c.v);
    EXPECT_EQ((std::vector<long long>{a.x, a.y, b.x, b.y}),
              (std::vector<long long>{c.box.left, c.box.top, c.box.right, c.box.bottom}))
        << "mode " << c.v.zoom_mode << " landscape " << c.v.landscape;
  }
}

TEST(view_map, scroll_positions_are_clamped_to_the_displayed_image) {
  const struct {
    view_state_record v;
    int scroll_x, scroll_y;
  } cases[] = {
      {{ZOOM_ONE_TO_ONE, 20, 700, 500, 0, 320, 374}, 480, 226},
      {{ZOOM_ONE_TO_ONE, 20, 700, 500, 1, 320, 374}, 280, 426},
      {{ZOOM_SCALED, 20, 700, 500, 0, 320, 374}, 320, 39},
      {{ZOOM_SCALED, 0, 700, 500, 0, 320, 374}, 480, 226},  // factor 0 reads as 30
      {{ZOOM_ONE_TO_ONE, 20, 700, 500, 0, 1000, 700}, 0, 0},
      {{ZOOM_FITTED, 20, 700, -5, 0, 320, 374}, 700, 0},
      {{9, 20, 700, -5, 0, 320, 374}, 700, 0},
  };
  for (auto c : cases) {
    clamp_scroll(c.v);
    EXPECT_EQ(c.v.scroll_x, c.scroll_x) << c.v.zoom_mode;
    EXPECT_EQ(c.v.scroll_y, c.scroll_y) << c.v.zoom_mode;
  }
}

// At another desktop size every mapping follows it: the fitted view spans the whole desktop,
// the landscape image is H x W, and scrolling stops at the desktop's far edge.
TEST(view_map, mappings_follow_the_desktop_size) {
  ASSERT_EQ(resize_desktop(1024, 768), 1);
  view_state_record v;
  v.view_width = 512;
  v.view_height = 384;
  v.zoom_factor = 30;
  const struct {
    int zoom_mode, landscape;
    view_point desktop, screen;
  } cases[] = {
      {ZOOM_FITTED, 0, {1024, 768}, {512, 384}},
      {ZOOM_FITTED, 0, {512, 384}, {256, 192}},
      {ZOOM_FITTED, 1, {1024, 0}, {0, 0}},      // landscape: image point (y, W - x)
      {ZOOM_FITTED, 1, {0, 768}, {512, 384}},
      {ZOOM_ONE_TO_ONE, 1, {1000, 10}, {10, 24}},
  };
  for (const auto& c : cases) {
    v.zoom_mode = c.zoom_mode;
    v.landscape = c.landscape;
    const view_mapping* m = view_mapping_of(v);
    ASSERT_NE(m, nullptr);
    view_point s = map_to_screen(*m, c.desktop, v);
    EXPECT_EQ(s.x, c.screen.x) << c.zoom_mode << c.landscape << " " << c.desktop.x;
    EXPECT_EQ(s.y, c.screen.y) << c.zoom_mode << c.landscape << " " << c.desktop.x;
  }
  v.zoom_mode = ZOOM_ONE_TO_ONE;
  v.landscape = 0;
  v.scroll_x = 5000;
  v.scroll_y = 5000;
  clamp_scroll(v);
  EXPECT_EQ(v.scroll_x, 1024 - 512);
  EXPECT_EQ(v.scroll_y, 768 - 384);
  ASSERT_EQ(resize_desktop(DEFAULT_DESKTOP_WIDTH, DEFAULT_DESKTOP_HEIGHT), 1);
  EXPECT_EQ(resize_desktop(0, 600), 0);
  EXPECT_EQ(resize_desktop(4097, 600), 0);
  EXPECT_EQ(resize_desktop(800, 2049), 0);
  EXPECT_EQ(desktop_width, DEFAULT_DESKTOP_WIDTH);
}

}  // namespace
