// SPDX-License-Identifier: Apache-2.0
// Bitmap decompression speed as output bytes per call against memset (long runs) and memcpy
// (a compressed screen-like image) of the same output size, measured in the same run.
// Counter x_memset / x_memcpy: our time over the limit's (long runs aim at 2.5 or below,
// the screen at 6 or below). Long copies also report x_memcpy, against a plain memcpy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/ratio.h"
#include "bench/screen_image.h"
#include "gfx/decompress.h"

namespace {

using namespace screen_bench;

// One kind of code repeated over the whole image; each code carries a pixel when asked.
std::vector<uint8_t> long_runs(uint8_t base, uint8_t long_form, bool with_pixel, int b) {
  std::vector<uint8_t> s;
  for (size_t left = static_cast<size_t>(WIDTH) * HEIGHT; left > 0;) {
    size_t n = std::min<size_t>(left, 65535);
    put_code(s, base, long_form, n);
    for (int k = 0; with_pixel && k < b; k++) s.push_back(static_cast<uint8_t>(0x35 + k));
    left -= n;
  }
  return s;
}

// Decodes data into an 800 x 600 image of b bytes a pixel, against memset of the same size.
void report_long(benchmark::State& state, const std::vector<uint8_t>& data, int b) {
  std::vector<uint8_t> out(static_cast<size_t>(WIDTH) * HEIGHT * b), limit_out(out.size());
  if (!bitmap_decompress(out.data(), WIDTH, HEIGHT, data.data(), data.size(), b)) state.SkipWithError("decode failed");
  report_ratio(state, "x_memset", out.size(),
               [&] { benchmark::DoNotOptimize(bitmap_decompress(out.data(), WIDTH, HEIGHT, data.data(), data.size(), b)); },
               [&] { std::memset(limit_out.data(), 0x35, limit_out.size()); benchmark::DoNotOptimize(limit_out.data()); });
}

// Codes of up to `most` pixels over the whole image, each followed by what body(n) gives.
template <typename F>
std::vector<uint8_t> runs_over_image(size_t most, F code) {
  std::vector<uint8_t> s;
  for (size_t left = static_cast<size_t>(WIDTH) * HEIGHT; left > 0;) {
    size_t n = std::min(left, most);
    code(s, n);
    left -= n;
  }
  return s;
}

void run_long(benchmark::State& state, uint8_t base, uint8_t long_form, bool with_pixel) {
  int b = static_cast<int>(state.range(0));
  report_long(state, long_runs(base, long_form, with_pixel, b), b);
}

void long_fill(benchmark::State& state) { run_long(state, 0x00, 0xF0, false); }
void long_colour(benchmark::State& state) { run_long(state, 0x60, 0xF3, true); }
void long_mix(benchmark::State& state) { run_long(state, 0x20, 0xF1, false); }

// Copies: the pixels follow each code. A copy reads every byte it writes, so beside the
// memset limit the same run reports, as x_memcpy, the decoder against one memcpy of the same
// bytes from one contiguous buffer into another (the least a copy of them costs here).
void long_copy(benchmark::State& state) {
  int b = static_cast<int>(state.range(0));
  std::vector<uint8_t> data = runs_over_image(65535, [b](std::vector<uint8_t>& s, size_t n) {
    put_code(s, 0x80, 0xF4, n);
    for (size_t k = 0; k < n * b; k++) s.push_back(static_cast<uint8_t>(k * 7));
  });
  report_long(state, data, b);
  std::vector<uint8_t> out(static_cast<size_t>(WIDTH) * HEIGHT * b), from(out.size(), 0x35), to(out.size());
  double ours = seconds_per_call([&] {
    benchmark::DoNotOptimize(bitmap_decompress(out.data(), WIDTH, HEIGHT, data.data(), data.size(), b));
  });
  double copy = seconds_per_call([&] {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
  });
  state.counters["x_memcpy"] = ours / copy;
}

// Foreground/background (fill-or-mix) runs: a mask byte for every 8 pixels.
void long_fill_or_mix(benchmark::State& state) {
  int b = static_cast<int>(state.range(0));
  report_long(state, runs_over_image(65528, [](std::vector<uint8_t>& s, size_t n) {
    s.insert(s.end(), {0xF2, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)});
    for (size_t k = 0; k < (n + 7) / 8; k++) s.push_back(static_cast<uint8_t>(0x5A ^ k));
  }), b);
}

// Bicolour runs: a count of n gives 2n pixels of two alternating colours.
void long_bicolour(benchmark::State& state) {
  int b = static_cast<int>(state.range(0));
  report_long(state, runs_over_image(2 * 32767, [b](std::vector<uint8_t>& s, size_t n) {
    s.insert(s.end(), {0xF8, static_cast<uint8_t>(n / 2), static_cast<uint8_t>(n / 2 >> 8)});
    for (int k = 0; k < 2 * b; k++) s.push_back(static_cast<uint8_t>(0x35 + k));
  }), b);
}

void screen(benchmark::State& state) {
  std::vector<uint8_t> img = screen_image(), data = encode(img, WIDTH, HEIGHT);
  std::vector<uint8_t> out(img.size()), limit_out(img.size());
  if (!bitmap_decompress(out.data(), WIDTH, HEIGHT, data.data(), data.size(), 1) || out != img)
    state.SkipWithError("the encoded screen does not decode back");
  state.counters["compressed_bytes"] = static_cast<double>(data.size());
  report_ratio(state, "x_memcpy", out.size(),
               [&] { benchmark::DoNotOptimize(bitmap_decompress(out.data(), WIDTH, HEIGHT, data.data(), data.size(), 1)); },
               [&] { std::memcpy(limit_out.data(), img.data(), img.size()); benchmark::DoNotOptimize(limit_out.data()); });
}

BENCHMARK(long_fill)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(long_colour)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(long_mix)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(long_copy)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(long_fill_or_mix)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(long_bicolour)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(screen);

}  // namespace

BENCHMARK_MAIN();
