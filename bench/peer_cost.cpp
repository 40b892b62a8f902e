// What hostile bitmaps cost: 150 empty 8192 x 4096 rectangles in one 2.7 KB update, and
// 176 KB of 255 x 255 bitmap cache orders, each against memcpy of one desktop image
// (800 x 600 x 4 bytes), measured in the same run. Counter x_desktop_copy: our time over it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/ratio.h"
#include "gfx/cache.h"
#include "tests/support/marked_rects.h"
#include "gfx/orders.h"
#include "gfx/surface.h"
#include "rdp/updates.h"

namespace {

constexpr size_t DESKTOP_BYTES = size_t{DESKTOP_WIDTH} * DESKTOP_HEIGHT * 4;

void desktop_copy() {
  static std::vector<uint8_t> from(DESKTOP_BYTES, 0x35), to(DESKTOP_BYTES);
  std::memcpy(to.data(), from.data(), DESKTOP_BYTES);
  benchmark::DoNotOptimize(to.data());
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

void huge_rectangle_update(benchmark::State& state) {
  create_surfaces();
  std::vector<uint8_t> update = huge_rectangles();
  report_ratio(state, "x_desktop_copy", DESKTOP_BYTES, [&] {
    stream s{};
    s.data = s.cursor = update.data();
    s.end = update.data() + update.size();
    update_receive(s);
    clear_recorded_invalidations();
  }, desktop_copy);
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

BENCHMARK(huge_rectangle_update)->Unit(benchmark::kMillisecond);
BENCHMARK(bitmap_cache_flood)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
