// SPDX-License-Identifier: Apache-2.0
// The presentation's drawing without a window: the scalers on small known images (on every
// processor path), and the block render_view makes for an update rectangle in each mode and
// orientation. (The client window that paints them: tests/shell/client_window.)
#include "gfx/presentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gfx/landscape.h"
#include "gfx/scale.h"
#include "gfx/surface.h"
#include "gfx/view_state.h"
#include "tests/support/cpu_paths.h"

namespace {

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
  on_each_cpu_path([&] {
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
  });
}

TEST(scale, outside_the_image_counts_as_black_and_empty_sources_still_draw) {
  on_each_cpu_path([&] {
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
  });
}

// Desktop pixel (x, y) of the test image: red x, green y, blue both (low bytes).
uint32_t coded(int x, int y) { return (x & 0xFF) | (y & 0xFF) << 8 | ((x + y) & 0xFF) << 16; }

void coded_desktop() {
  create_surfaces();
  for (int y = 0; y < desktop_height; y++)
    for (int x = 0; x < desktop_width; x++) back_buffer.row(y)[x] = coded(x, y);
  surface_dirty = 1;
}

// Pixel (x, y) of a block made for update rectangle u.
uint32_t block_at(const view_block& b, const rect& u, int x, int y) {
  return b.pixels[static_cast<size_t>(y - u.top) * b.stride + (x - u.left)];
}

TEST(render_view, one_to_one_inside_the_image_reads_the_image_rows_themselves) {
  coded_desktop();
  view_state_record v{ZOOM_ONE_TO_ONE, 20, 100, 50, 0, 480, 614};
  rect u{10, 20, 30, 50};
  view_block b = render_view(v, u, SCALE_BOX);
  EXPECT_EQ(b.pixels, back_buffer.row(70) + 110);
  EXPECT_EQ(b.stride, desktop_width);
  rect below{0, 540, 480, 614};  // rows 590.. of 600: copied, black past the image
  b = render_view(v, below, SCALE_BOX);
  EXPECT_EQ(b.stride, 480);
  EXPECT_EQ(block_at(b, below, 0, 549), coded(100, 599));
  EXPECT_EQ(block_at(b, below, 0, 550), 0u);
}

TEST(render_view, each_mode_reads_its_source_block) {
  coded_desktop();
  const struct {
    view_state_record v;
    rect u;
    int x, y, desktop_x, desktop_y;  // desktop -1: black
  } cases[] = {
      {{1, 20, 0, 0, 1, 480, 614}, {0, 0, 480, 614}, 0, 0, 799, 0},
      {{1, 20, 300, 0, 1, 480, 614}, {0, 0, 480, 614}, 300, 10, -1, -1},
      {{2, 20, 10, 0, 0, 480, 614}, {20, 0, 40, 1}, 21, 0, 42, 0},
      {{3, 20, 0, 0, 0, 400, 300}, {0, 0, 400, 300}, 399, 299, 799, 599},
      {{3, 20, 0, 0, 1, 300, 400}, {0, 0, 300, 400}, 0, 0, 798, 1},
      {{3, 20, 0, 0, 0, 480, 614, 1}, {0, 0, 480, 614}, 0, 126, -1, -1},  // a bar
      {{3, 20, 0, 0, 0, 480, 614, 1}, {0, 0, 480, 614}, 0, 127, 0, 0},
      {{7, 20, 0, 0, 0, 480, 614}, {0, 0, 480, 614}, 100, 100, -1, -1},  // unknown mode
  };
  for (const auto& c : cases) {
    view_block b = render_view(c.v, c.u, SCALE_NEAREST);
    uint32_t want = c.desktop_x < 0 ? 0 : coded(c.desktop_x, c.desktop_y);
    EXPECT_EQ(block_at(b, c.u, c.x, c.y), want)
        << "mode " << c.v.zoom_mode << " landscape " << c.v.landscape << " aspect "
        << c.v.fit_aspect << " at " << c.x << "," << c.y;
  }
}

TEST(render_view, black_block_is_black) {
  view_block b = black_block(3, 2);
  for (int i = 0; i < 6; i++) EXPECT_EQ(b.pixels[i], 0u);
  EXPECT_EQ(b.stride, 3);
}

}  // namespace
