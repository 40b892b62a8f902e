// SPDX-License-Identifier: Apache-2.0
// What hostile updates cost. First against memcpy of one desktop image (800 x 600 x 4 bytes),
// counter x_desktop_copy: 150 empty 8192 x 4096 rectangles in one 2.7 KB update, and 176 KB
// of 255 x 255 bitmap cache orders. Then per received byte against ordinary tiles (64 x 64
// compressed 8-bit tiles of a screen-like desktop, as servers send them), counter
// x_tile_byte: the time per byte of each small hostile update over the time per byte of the
// tiles, measured in the same run. The worst of them is the most a peer can make the
// drawing spend per byte it sends.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <vector>

#include "bench/ratio.h"
#include "bench/screen_image.h"
#include "gfx/cache.h"
#include "gfx/orders.h"
#include "gfx/surface.h"
#include "rdp/updates.h"
#include "tests/support/flood_stream.h"
#include "tests/support/marked_rects.h"

namespace {

constexpr size_t DESKTOP_BYTES = size_t{DEFAULT_DESKTOP_WIDTH} * DEFAULT_DESKTOP_HEIGHT * 4;

void desktop_copy() {
  static std::vector<uint8_t> from(DESKTOP_BYTES, 0x35), to(DESKTOP_BYTES);
  std::memcpy(to.data(), from.data(), DESKTOP_BYTES);
  benchmark::DoNotOptimize(to.data());
}

void put16(std::vector<uint8_t>& v, unsigned x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

// The update type and count, then 150 rectangle headers: 16 bits, compressed without a
// compression header, no data.
std::vector<uint8_t> huge_rectangles() {
  std::vector<uint8_t> update = {0x01, 0x00, 150, 0x00};
  const uint8_t rectangle[18] = {0x00, 0x00, 0x00, 0x00, 0xFF, 0x1F, 0xFF, 0x0F, 0x00,
                                 0x20, 0x00, 0x10, 0x10, 0x00, 0x01, 0x04, 0x00, 0x00};
  for (int i = 0; i < 150; i++) update.insert(update.end(), rectangle, rectangle + sizeof rectangle);
  return update;
}

// Compressed 255 x 255 cache orders with no data for every slot of the three caches.
std::vector<uint8_t> cache_flood() {
  std::vector<uint8_t> flood;
  for (uint8_t id = 0; id < BITMAP_CACHE_COUNT; id++)
    for (unsigned index = 0; index <= BITMAP_CACHE_SLOTS; index++) {
      unsigned slot = index == BITMAP_CACHE_SLOTS ? BITMAP_WAITING_SLOT : index;
      const uint8_t order[23] = {0x03, 0x0A, 0x00, 0x00, 0x00, 0x02, id, 0x00, 0xFF, 0xFF, 0x08, 0x00,
                                 0x00, static_cast<uint8_t>(slot), static_cast<uint8_t>(slot >> 8)};
      flood.insert(flood.end(), order, order + sizeof order);
    }
  return flood;
}

void feed_update(std::vector<uint8_t>& update) {
  stream s{};
  s.data = s.cursor = update.data();
  s.end = update.data() + update.size();
  update_receive(s);
  clear_recorded_invalidations();
}

void huge_rectangle_update(benchmark::State& state) {
  create_surfaces();
  std::vector<uint8_t> update = huge_rectangles();
  report_ratio(state, "x_desktop_copy", DESKTOP_BYTES, [&] { feed_update(update); }, desktop_copy);
}

void bitmap_cache_flood(benchmark::State& state) {
  create_surfaces();
  std::vector<uint8_t> flood = cache_flood();
  report_ratio(state, "x_desktop_copy", DESKTOP_BYTES, [&] {
    clear_caches();
    stream s{};
    s.data = s.cursor = flood.data();
    s.end = flood.data() + flood.size();
    decode_orders(s, static_cast<uint16_t>(3 * (BITMAP_CACHE_SLOTS + 1)));
  }, desktop_copy);
  state.counters["cache_mb"] = static_cast<double>(bitmap_cache_pixels() * 4) / (1 << 20);
}

// ---- per received byte, against ordinary tiles

constexpr int TILE = 64;

// One bitmap update of the screen-like desktop in 64 x 64 tiles, each compressed with its
// compression header.
std::vector<uint8_t> ordinary_tiles() {
  std::vector<uint8_t> screen = screen_bench::screen_image();
  constexpr int COLUMNS = DEFAULT_DESKTOP_WIDTH / TILE, ROWS = DEFAULT_DESKTOP_HEIGHT / TILE;
  std::vector<uint8_t> update;
  put16(update, 1);
  put16(update, COLUMNS * ROWS);
  for (int row = 0; row < ROWS; row++)
    for (int column = 0; column < COLUMNS; column++) {
      std::vector<uint8_t> tile(size_t{TILE} * TILE);
      for (int y = 0; y < TILE; y++)
        std::memcpy(&tile[size_t(y) * TILE], &screen[size_t(row * TILE + y) * DEFAULT_DESKTOP_WIDTH + column * TILE], TILE);
      std::vector<uint8_t> data = screen_bench::encode(tile, TILE, TILE);
      unsigned x = unsigned(column * TILE), y = unsigned(row * TILE);
      for (unsigned v : {x, y, x + TILE - 1, y + TILE - 1, unsigned(TILE), unsigned(TILE), 8u, 1u, unsigned(data.size() + 8)})
        put16(update, v);
      for (unsigned v : {0u, unsigned(data.size()), unsigned(TILE), unsigned(TILE * TILE)}) put16(update, v);
      update.insert(update.end(), data.begin(), data.end());
    }
  return update;
}

double tile_seconds_per_byte() {
  static const double per_byte = [] {
    std::vector<uint8_t> tiles = ordinary_tiles();
    return seconds_per_call([&] { feed_update(tiles); }) / static_cast<double>(tiles.size());
  }();
  return per_byte;
}

// An orders update of count orders.
std::vector<uint8_t> orders_update(unsigned count, const std::vector<uint8_t>& orders) {
  std::vector<uint8_t> u;
  for (unsigned v : {0u, 0u, count, 0u}) put16(u, v);
  u.insert(u.end(), orders.begin(), orders.end());
  return u;
}

// One order given whole, then count - 1 repeats that name no field (two bytes each).
std::vector<uint8_t> repeated(const std::vector<uint8_t>& first, unsigned count, unsigned flag_bytes) {
  std::vector<uint8_t> orders = first;
  for (unsigned i = 1; i < count; i++) {
    orders.push_back(0x01 | (flag_bytes == 1 ? 0 : flag_bytes == 2 ? 0x40 : 0x80));
    orders.push_back(0x00);
  }
  return orders_update(count, orders);
}

// Opaque rectangles over the whole desktop.
std::vector<uint8_t> desktop_rects() {
  return repeated({0x09, 10, 0x7F, 0, 0, 0, 0, 0x20, 0x03, 0x58, 0x02, 0x11, 0x22, 0x33}, 1000, 1);
}

// Screen blts of the whole desktop onto itself, one pixel down.
std::vector<uint8_t> desktop_screen_blts() {
  return repeated({0x09, 2, 0x7F, 0, 0, 1, 0, 0x20, 0x03, 0x57, 0x02, 0xCC, 0, 0, 0, 0}, 1000, 1);
}

// Pattern blts (pattern inverted into the destination) with a hatched brush.
std::vector<uint8_t> desktop_pattern_blts() {
  return repeated({0x09, 1, 0xFF, 0x07, 0, 0, 0, 0, 0x20, 0x03, 0x58, 0x02, 0x5A, 1, 2, 3, 4, 5, 6, 0, 0, 2, 3},
                  1000, 2);
}

// Inverting the whole desktop.
std::vector<uint8_t> desktop_dest_blts() {
  return repeated({0x09, 0, 0x1F, 0, 0, 0, 0, 0x20, 0x03, 0x58, 0x02, 0x55}, 1000, 1);
}

// A 64 x 64 cached bitmap (the largest cell announced) drawn again and again.
std::vector<uint8_t> cached_bitmap_blts() {
  std::vector<uint8_t> orders = {0x03, 0, 0, 0, 0, 0, 0, 0, TILE, TILE, 8, 0, 0x10, 0, 0};
  size_t body = 9 + TILE * TILE;
  orders[1] = static_cast<uint8_t>(body - 7), orders[2] = static_cast<uint8_t>((body - 7) >> 8);
  orders.insert(orders.end(), size_t{TILE} * TILE, 0x5A);
  std::vector<uint8_t> first = {0x09, 13, 0xFF, 0x01, 0, 0, 10, 0, 10, 0, TILE, 0, TILE, 0, 0xCC, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> rest = repeated(first, 1000, 2);
  orders.insert(orders.end(), rest.begin() + 8, rest.end());
  return orders_update(1001, orders);
}

// Polylines of 60 lines across the whole desktop and back.
std::vector<uint8_t> desktop_polylines() {
  constexpr uint8_t LINES = 60;
  std::vector<uint8_t> data(LINES / 4, 0x55);  // each line moves x only
  for (int i = 0; i < LINES; i++)
    data.insert(data.end(), i % 2 ? std::initializer_list<uint8_t>{0xFC, 0xE1} : std::initializer_list<uint8_t>{0x83, 0x1F});
  std::vector<uint8_t> first = {0x09, 22, 0x77, 0, 0, 10, 0, 13, 0x11, 0x22, 0x33, LINES, uint8_t(data.size())};
  first.insert(first.end(), data.begin(), data.end());
  return repeated(first, 1000, 1);
}

// Bitmaps of 800 x 800 at 24 bits, each a few fill runs.
std::vector<uint8_t> fill_run_bitmaps() {
  std::vector<uint8_t> data;
  for (size_t left = 800 * 800; left > 0; left -= std::min<size_t>(left, 65535)) {
    size_t n = std::min<size_t>(left, 65535);
    data.insert(data.end(), {0xF0, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)});
  }
  std::vector<uint8_t> update;
  put16(update, 1);
  put16(update, 100);
  for (int i = 0; i < 100; i++) {
    for (unsigned v : {0u, 0u, 799u, 799u, 800u, 800u, 24u, 0x0401u, unsigned(data.size())}) put16(update, v);
    update.insert(update.end(), data.begin(), data.end());
  }
  return update;
}

// Glyphs of 255 x 255, more than any glyph cache cell, then strings of 127 of them.
std::vector<uint8_t> oversized_glyphs() {
  std::vector<uint8_t> orders;
  std::vector<uint8_t> body = {9, 2};
  for (int g = 0; g < 2; g++) {
    for (unsigned v : {unsigned(g), 0u, 0u, 255u, 255u}) put16(body, v);
    body.insert(body.end(), 32 * 255, 0xFF);
  }
  orders.push_back(0x03);
  put16(orders, unsigned(body.size() - 7));
  put16(orders, 0);
  orders.push_back(3);
  orders.insert(orders.end(), body.begin(), body.end());
  std::vector<uint8_t> text;
  for (int i = 0; i < 127; i++) text.insert(text.end(), {uint8_t(i & 1), 0});
  std::vector<uint8_t> string = {0x09, 27, 0x13, 0x00, 0x38, 9, 0x00, 0x22, 0, 0, 100, 0, 100, 0, uint8_t(text.size())};
  string.insert(string.end(), text.begin(), text.end());
  for (int i = 0; i < 20; i++) orders.insert(orders.end(), string.begin(), string.end());
  return orders_update(21, orders);
}

// The flood of the responsiveness test: glyphs of the largest announced cell, a fragment of
// 126 of them on one spot replayed 85 times an order.
std::vector<uint8_t> glyph_flood() {
  std::vector<uint8_t> cache = flood_update(FLOOD_GLYPHS, 0).body;
  feed_update(cache);
  return flood_update(FLOOD_GLYPHS, 1).body;
}

void per_byte(benchmark::State& state, const std::function<std::vector<uint8_t>()>& build) {
  create_surfaces();
  std::vector<uint8_t> update = build();
  for (auto _ : state) feed_update(update);
  double ours = seconds_per_call([&] { feed_update(update); }) / static_cast<double>(update.size());
  state.counters["x_tile_byte"] = ours / tile_seconds_per_byte();
  state.counters["update_bytes"] = static_cast<double>(update.size());
}

void tiles(benchmark::State& state) {
  create_surfaces();
  std::vector<uint8_t> update = ordinary_tiles();
  report_ratio(state, "x_desktop_copy", DESKTOP_BYTES, [&] { feed_update(update); }, desktop_copy);
  state.counters["ns_per_byte"] = tile_seconds_per_byte() * 1e9;
  state.counters["update_bytes"] = static_cast<double>(update.size());
}

BENCHMARK(huge_rectangle_update)->Unit(benchmark::kMillisecond);
BENCHMARK(bitmap_cache_flood)->Unit(benchmark::kMillisecond);
BENCHMARK(tiles)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(per_byte, desktop_rects, desktop_rects)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(per_byte, screen_blts, desktop_screen_blts)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(per_byte, pattern_blts, desktop_pattern_blts)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(per_byte, dest_blts, desktop_dest_blts)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(per_byte, cached_bitmap_blts, cached_bitmap_blts)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(per_byte, polylines, desktop_polylines)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(per_byte, fill_run_bitmaps, fill_run_bitmaps)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(per_byte, oversized_glyphs, oversized_glyphs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(per_byte, glyph_flood, glyph_flood)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
