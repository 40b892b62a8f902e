// SPDX-License-Identifier: Apache-2.0
// Raster operations over the whole desktop against memcpy of the pixels they touch, measured
// in the same run. Counter x_memcpy: our time over memcpy's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/ratio.h"
#include "gfx/surface.h"

namespace {

// Times fills, screen copies, bitmap blts and patterned blts that each cover the desktop, or all
// but one row of it. Each benchmark hands its drawing call to one shared runner, which prepares
// the surfaces and then times the call against a memcpy of a whole desktop of 32-bit pixels.
// Source bitmap and memcpy buffers are function-local statics, built on first use and shared by
// later calls.
constexpr size_t PIXELS = static_cast<size_t>(DEFAULT_DESKTOP_WIDTH) * DEFAULT_DESKTOP_HEIGHT;
constexpr size_t BYTES = PIXELS * sizeof(uint32_t);

std::vector<uint32_t>& limit_source() {
  static std::vector<uint32_t> v(PIXELS, 0x123456);
  return v;
}

std::vector<uint32_t>& limit_target() {
  static std::vector<uint32_t> v(PIXELS);
  return v;
}

void copy_limit() {
  std::memcpy(limit_target().data(), limit_source().data(), BYTES);
  benchmark::DoNotOptimize(limit_target().data());
}

// Setup comes before report_ratio, so its cost stays out of the timing, and resetting the clip
// keeps an earlier clip from shrinking the area drawn.
template <typename F>
void run(benchmark::State& state, F draw) {
  create_surfaces();
  reset_clip();
  report_ratio(state, "x_memcpy", BYTES, draw, copy_limit);
}

const bitmap& desktop_bitmap() {
  static bitmap b{DEFAULT_DESKTOP_WIDTH, DEFAULT_DESKTOP_HEIGHT, bitmap_pixels(PIXELS, 0x0A0B0C)};
  return b;
}

void fill(benchmark::State& state) { run(state, [] { fill_rect(0, 0, DEFAULT_DESKTOP_WIDTH, DEFAULT_DESKTOP_HEIGHT, 0x00123456); }); }

// The height is one less than the desktop's, so rows 0 to 598 land on rows 1 to 599.
void screen_copy(benchmark::State& state) {
  // One row down: overlapping, so the rows are copied from the bottom up.
  run(state, [] { screen_blt(0, 1, DEFAULT_DESKTOP_WIDTH, DEFAULT_DESKTOP_HEIGHT - 1, 0, 0); });
}

void memory_copy(benchmark::State& state) {
  run(state, [] { mem_blt(12, 0, 0, DEFAULT_DESKTOP_WIDTH, DEFAULT_DESKTOP_HEIGHT, desktop_bitmap(), 0, 0); });
}

void memory_not_and(benchmark::State& state) {
  run(state, [] { mem_blt(7, 0, 0, DEFAULT_DESKTOP_WIDTH, DEFAULT_DESKTOP_HEIGHT, desktop_bitmap(), 0, 0); });
}

void pattern_brush(benchmark::State& state) {
  const brush b{0, 0, 3, 0xAA, {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
  run(state, [&] { pattern_blt(12, 0, 0, DEFAULT_DESKTOP_WIDTH, DEFAULT_DESKTOP_HEIGHT, b, 0x00010203, 0x00FFFFFE); });
}

// Brush and colours match pattern_brush, so the two results differ only by operation code, 6
// against 12.
void pattern_brush_xor(benchmark::State& state) {
  const brush b{0, 0, 3, 0xAA, {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
  run(state, [&] { pattern_blt(6, 0, 0, DEFAULT_DESKTOP_WIDTH, DEFAULT_DESKTOP_HEIGHT, b, 0x00010203, 0x00FFFFFE); });
}

BENCHMARK(fill);
BENCHMARK(screen_copy);
BENCHMARK(memory_copy);
BENCHMARK(memory_not_and);
BENCHMARK(pattern_brush);
BENCHMARK(pattern_brush_xor);

}  // namespace

BENCHMARK_MAIN();
