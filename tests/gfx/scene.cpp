// SPDX-License-Identifier: Apache-2.0
// A whole scene: a hand-written order stream (palette, opaque rectangles, every brush style,
// a screen copy onto itself, lines and a polyline, a cached bitmap through memory and tri
// blts, glyph text with a fragment replay, desktop save and restore, bounds, an inversion)
// decoded into back_buffer and compared pixel for pixel with an image this test paints
// itself from the meaning of each order, on every processor path.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gfx/cache.h"
#include "gfx/orders.h"
#include "gfx/surface.h"
#include "tests/support/cpu_paths.h"
#include "tests/support/fixture_bytes.h"

namespace {

// Palette of the scene (0x00BBGGRR).
constexpr uint32_t BLACK = 0x000000, RED = 0x0000FF, GREEN = 0x00FF00, BLUE = 0xFF0000;
constexpr uint32_t WHITE = 0xFFFFFF, GREY = 0x808080, YELLOW = 0x00FFFF, PURPLE = 0x400080;
const uint32_t colours[8] = {BLACK, RED, GREEN, BLUE, WHITE, GREY, YELLOW, PURPLE};

// The cached bitmap: 8 x 8, pixel (x, y) is palette index (x + y) % 8.
std::string bitmap_rows_bottom_first() {
  std::string out;
  for (int y = 7; y >= 0; y--)
    for (int x = 0; x < 8; x++) {
      char b[3];
      snprintf(b, sizeof b, "%02x", (x + y) % 8);
      out += b;
    }
  return out;
}

std::string scene_stream() {
  return std::string() +
         // colour table: 8 entries, blue green red pad
         "03 1c00 0000 01 00 0800 00000000 0000ff00 00ff0000 ff000000 ffffff00 80808000 00ffff00 40008000"
         // opaque rects: the grey desktop, red at (20,20) 100 x 60, green 120 to the right (deltas)
         "090a7f 0000 0000 2003 5802 05 00 00"
         "011f 1400 1400 6400 3c00 01"
         "1113 78 00 02"
         // pattern blts 40 x 24 at y 100: solid yellow, hatch 5, pattern bytes, style 1, hatch 2 xor
         "09017f02 1400 6400 2800 1800 f0 000000 060000 00"
         "014106 5000 040000 02 05"
         "01010e 8c00 03 aa 55aa55aa0ff081"
         "010102 c800 01"
         "011106 0401 5a 02 02"
         // screen blt of (20,20) 100 x 60 onto (30,25): source and destination overlap
         "09027f 1e00 1900 6400 3c00 cc 1400 1400"
         // lines: across, down, diagonal by deltas; a polyline of three segments
         "09095e02 2c01 c800 9001 c800 0d 030000"
         "011c00 d200 2c01 0401"
         "111a00 0a 32 f6"
         "091677 a401 c800 0d 070000 03 04 6414146c"
         // raw bitmap to cache 0 slot 10; mem blt copy and xor; tri blts 0x69, 0xB8, 0xC0
         "03 4200 0000 00 00 00 08 08 08 4000 0a00 " + bitmap_rows_bottom_first() +
         "090dff01 0000 f401 1400 0800 0800 cc 0000 0000 0a00"
         "01fa00 0802 0600 0600 66 0200 0200"
         "090e3fb300 0000 1c02 1400 0800 0800 69 030000 020000 02 03 0a00"
         "01220000 3002 b8"
         "01220000 4402 c0"
         // glyphs A and B in font 1; a string that defines fragment 1 and replays it 12 on
         "03 1f00 0000 03 01 02 4100 0000 f9ff 0500 0700 20508888f8888800 4200 0000 f9ff 0400 0700 e09090e09090e000"
         "091b313c38 01 000000 040000 5802 6400 bc02 7800 5d02 7300 0a 41004206ff0104fe010c"
         // yellow square with a blue line, saved; painted red; restored, and restored elsewhere
         "090a7f 1400 2c01 2800 2800 06 00 00"
         "09095e02 1400 4001 3c00 4001 0d 030000"
         "090b3f 00000000 1400 2c01 3b00 5301 00"
         "090a10 01"
         "090b20 01"
         "010a 6400 8b00"
         // a green rect clipped by bounds (710,310)-(729,329); an inverted square
         "0d0a7f 0f c602 3601 d902 4901 bc02 2c01 5000 5000 02 00 00"
         "09001f bc02 9001 1400 1400 55";
}
constexpr uint16_t SCENE_ORDERS = 30;

// The expected image, painted from what each order means.
struct canvas {
  std::vector<uint32_t> px = std::vector<uint32_t>(800 * 600, 0);
  uint32_t& at(int x, int y) { return px[y * 800 + x]; }
  void fill(int x, int y, int w, int h, uint32_t c) {
    for (int j = y; j < y + h; j++)
      for (int i = x; i < x + w; i++) at(i, j) = c;
  }
  // rows[j] top row first, most significant bit leftmost; 1 bits fore.
  template <typename op>
  void pattern(int x, int y, int w, int h, const uint8_t rows[8], uint32_t fore, uint32_t back, op f) {
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++) {
        uint32_t p = (rows[j % 8] & (0x80 >> (i % 8))) ? fore : back;
        at(x + i, y + j) = f(p, at(x + i, y + j)) & 0xFFFFFF;
      }
  }
};

uint32_t bitmap_pixel(int x, int y) { return colours[(x + y) % 8]; }

void paint_expected(canvas& c) {
  c.fill(0, 0, 800, 600, GREY);
  c.fill(20, 20, 100, 60, RED);
  c.fill(140, 20, 100, 60, GREEN);
  auto copy = [](uint32_t p, uint32_t) { return p; };
  const uint8_t solid[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  c.pattern(20, 100, 40, 24, solid, YELLOW, YELLOW, copy);
  const uint8_t cross[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
  c.pattern(80, 100, 40, 24, cross, WHITE, BLACK, copy);
  const uint8_t bytes[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x0F, 0xF0, 0x81};
  c.pattern(140, 100, 40, 24, bytes, WHITE, BLACK, copy);
  c.fill(200, 100, 40, 24, WHITE);
  const uint8_t rising[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};  // top row first
  c.pattern(260, 100, 40, 24, rising, WHITE, BLACK, [](uint32_t p, uint32_t d) { return p ^ d; });

  std::vector<uint32_t> source;
  for (int j = 0; j < 60; j++)
    for (int i = 0; i < 100; i++) source.push_back(c.at(20 + i, 20 + j));
  for (int j = 0; j < 60; j++)
    for (int i = 0; i < 100; i++) c.at(30 + i, 25 + j) = source[j * 100 + i];

  for (int x = 300; x < 400; x++) c.at(x, 200) = BLUE;     // end point not drawn
  for (int y = 210; y < 260; y++) c.at(300, y) = BLUE;
  for (int k = 0; k < 40; k++) c.at(310 + k, 210 + k) = BLUE;
  for (int x = 420; x < 440; x++) c.at(x, 200) = PURPLE;
  for (int y = 200; y < 220; y++) c.at(440, y) = PURPLE;
  for (int x = 440; x > 420; x--) c.at(x, 220) = PURPLE;

  for (int j = 0; j < 8; j++)
    for (int i = 0; i < 8; i++) c.at(500 + i, 20 + j) = bitmap_pixel(i, j);
  for (int j = 0; j < 6; j++)
    for (int i = 0; i < 6; i++) c.at(520 + i, 20 + j) ^= bitmap_pixel(2 + i, 2 + j);
  const uint8_t falling[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};  // hatch 3, top first
  for (int j = 0; j < 8; j++)
    for (int i = 0; i < 8; i++) {
      uint32_t s = bitmap_pixel(i, j), p = (falling[j] & (0x80 >> i)) ? GREEN : BLUE;
      uint32_t& a = c.at(540 + i, 20 + j);
      a = ~(p ^ a ^ s) & 0xFFFFFF;
      uint32_t& b = c.at(560 + i, 20 + j);
      b = ((b ^ p) & s) ^ p;
      c.at(580 + i, 20 + j) = s & p;
    }

  c.fill(600, 100, 100, 20, WHITE);
  const uint8_t a_rows[7] = {0x20, 0x50, 0x88, 0x88, 0xF8, 0x88, 0x88};
  const uint8_t b_rows[7] = {0xE0, 0x90, 0x90, 0xE0, 0x90, 0x90, 0xE0};
  for (int pen : {605, 623})
    for (int j = 0; j < 7; j++)
      for (int i = 0; i < 8; i++) {
        if (a_rows[j] & (0x80 >> i)) c.at(pen + i, 108 + j) = BLACK;
        if (b_rows[j] & (0x80 >> i)) c.at(pen + 6 + i, 108 + j) = BLACK;
      }

  c.fill(20, 300, 40, 40, YELLOW);
  for (int x = 20; x < 60; x++) c.at(x, 320) = BLUE;
  for (int j = 0; j < 40; j++)
    for (int i = 0; i < 40; i++) c.at(100 + i, 300 + j) = c.at(20 + i, 300 + j);

  c.fill(710, 310, 20, 20, GREEN);
  for (int j = 400; j < 420; j++)
    for (int i = 700; i < 720; i++) c.at(i, j) ^= 0xFFFFFF;
}

TEST(scene, order_stream_draws_the_expected_image) {
  on_each_cpu_path([&] {
    create_surfaces();
    reset_clip();
    clear_caches();
    reset_order_state();
    std::fill(back_buffer.pixels.begin(), back_buffer.pixels.end(), 0);
    std::vector<uint8_t> bytes = hex(scene_stream());
    stream s = stream_over(bytes);
    decode_orders(s, SCENE_ORDERS);
    EXPECT_EQ(s.cursor, s.end);
    EXPECT_FALSE(s.error);

    canvas expected;
    paint_expected(expected);
    int wrong = 0;
    for (int y = 0; y < 600; y++)
      for (int x = 0; x < 800; x++)
        if (back_buffer.row(y)[x] != expected.at(x, y) && ++wrong <= 10)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << back_buffer.row(y)[x]
                        << " expected " << expected.at(x, y);
    EXPECT_EQ(wrong, 0);
  });
}

}  // namespace
