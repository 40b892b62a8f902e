// SPDX-License-Identifier: Apache-2.0
// The box filter against a plain per-pixel reference, over random images and a table of
// geometries: the fitted view's, odd sizes, blocks reaching outside the image, single
// pixels, enlargements and every width up to 40, on every processor path.
#include "gfx/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "gfx/surface.h"
#include "tests/support/cpu_paths.h"

namespace {

struct tap {
  long long at;  // source column or row
  long long weight;  // in 256ths
};

// Screen position i covers [i * extent, (i + 1) * extent) in 1/n source pixel, source pixel k
// [k * n, (k + 1) * n); a pixel's weight is how far it moves the rounded share of the
// position covered so far, so the weights of one position add up to 256.
std::vector<tap> reference_taps(int start, int extent, int n, long long i) {
  long long e = std::max(extent, 1), lo = i * e, hi = lo + e;
  auto share = [&](long long x) { return ((x - lo) * 256 + e / 2) / e; };
  std::vector<tap> taps;
  for (long long k = lo / n; k * n < hi; k++)
    taps.push_back({start + k, share(std::min(hi, (k + 1) * n)) - share(std::max(lo, k * n))});
  return taps;
}

uint32_t reference_pixel(const scale_source& s, int w, int h, int i, int j) {
  uint32_t pixel = 0;
  for (int channel = 0; channel < 3; channel++) {
    long long sum = 0;
    for (const tap& row : reference_taps(s.sy, s.sh, h, j))
      for (const tap& column : reference_taps(s.sx, s.sw, w, i)) {
        bool inside = row.at >= 0 && row.at < s.image->height && column.at >= 0 && column.at < s.image->width;
        uint32_t p = inside ? s.image->row(int(row.at))[column.at] : 0;
        sum += row.weight * column.weight * ((p >> (8 * channel)) & 0xFF);
      }
    pixel |= uint32_t((sum + 32768) >> 16) << (8 * channel);
  }
  return pixel;
}

struct geometry {
  int image_w, image_h;
  int sx, sy, sw, sh;
  int w, h;
};

std::vector<geometry> geometries() {
  std::vector<geometry> g = {
      {800, 600, 0, 0, 800, 600, 480, 360},    // the fitted view
      {800, 600, 0, 0, 600, 800, 480, 614},    // taller than the image
      {37, 23, 0, 0, 37, 23, 19, 11},          // odd sizes
      {37, 23, -5, -3, 40, 30, 24, 17},        // reaching outside at the top left
      {37, 23, 20, 10, 30, 30, 13, 9},         // and at the bottom right
      {37, 23, -50, -40, 30, 30, 7, 5},        // wholly outside
      {1, 1, 0, 0, 1, 1, 5, 3},                // a one-pixel image enlarged
      {37, 23, 3, 4, 1, 1, 1, 1},              // one pixel to one pixel
      {37, 23, 0, 0, 37, 23, 1, 1},            // everything into one pixel
      {37, 23, 0, 0, 37, 23, 1, 9},            // one screen column
      {7, 5, 0, 0, 7, 5, 40, 31},              // enlargements
      {7, 5, -1, -1, 3, 3, 17, 13},
      {37, 23, 2, 2, 0, 0, 3, 2},              // zero extent
      {800, 600, 0, 0, 800, 600, 61, 47},      // many taps per pixel
      {100, 50, 0, 0, 100, 50, 49, 25},        // just over two source pixels per screen pixel
      {5, 4, 0, 0, 5, 4, 3, 2},                // an image narrower than any vector
      {800, 600, 795, 0, 9, 600, 5, 360},      // the last columns of a wide image
  };
  for (int w = 1; w <= 40; w++) {
    g.push_back({64, 9, 1, 0, (5 * w + 2) / 3, 9, w, 5});  // the fitted view's ratio
    g.push_back({64, 9, -3, 2, 2 * w + 1, 6, w, 4});        // more, from outside
    g.push_back({64, 9, 60 - w, 0, w / 2 + 1, 9, w, 3});   // enlarged, to the right edge
  }
  return g;
}

surface random_image(int w, int h, std::mt19937& random) {
  surface s;
  s.width = w;
  s.height = h;
  s.pixels.resize(size_t(w) * h);
  for (uint32_t& p : s.pixels) p = random() & 0xFFFFFF;
  return s;
}

TEST(scale, box_filter_matches_the_per_pixel_reference_and_writes_only_its_block) {
  on_each_cpu_path([&] {
    constexpr uint32_t GUARD = 0xDEADBEEF;
    constexpr int EXTRA = 3;  // guard pixels after each screen row
    std::mt19937 random(7);
    for (const geometry& g : geometries()) {
      for (int image = 0; image < 2; image++) {  // the second keeps the first one's tables
        surface s = random_image(g.image_w, g.image_h, random);
        scale_source source{&s, g.sx, g.sy, g.sw, g.sh};
        int stride = g.w + EXTRA;
        std::vector<uint32_t> out(size_t(stride) * g.h, GUARD);
        scale_box(source, out.data(), g.w, g.h, stride);
        int wrong = 0;
        for (int j = 0; j < g.h; j++) {
          for (int i = 0; i < g.w; i++) {
            uint32_t want = reference_pixel(source, g.w, g.h, i, j), got = out[size_t(j) * stride + i];
            if (got != want && wrong++ < 3)
              ADD_FAILURE() << "pixel " << i << "," << j << ": " << std::hex << got << " instead of " << want;
          }
          for (int i = g.w; i < stride; i++)
            if (out[size_t(j) * stride + i] != GUARD && wrong++ < 3) ADD_FAILURE() << "guard " << i << "," << j << " written";
        }
        EXPECT_EQ(wrong, 0) << g.image_w << "x" << g.image_h << " block " << g.sx << "," << g.sy << " " << g.sw
                            << "x" << g.sh << " onto " << g.w << "x" << g.h;
      }
    }
  });
}

}  // namespace
