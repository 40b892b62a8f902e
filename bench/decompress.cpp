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
#include "gfx/decompress.h"

namespace {

constexpr int WIDTH = 800, HEIGHT = 600;

// Appends a code: the short form when the count fits its bits, else the count-byte form,
// else the long form with a 16-bit count.
void put_code(std::vector<uint8_t>& s, uint8_t base, uint8_t long_form, size_t count) {
  if (count > 0 && count < 32) {
    s.push_back(static_cast<uint8_t>(base | count));
  } else if (count >= 32 && count < 32 + 256) {
    s.push_back(base);
    s.push_back(static_cast<uint8_t>(count - 32));
  } else {
    s.push_back(long_form);
    s.push_back(static_cast<uint8_t>(count));
    s.push_back(static_cast<uint8_t>(count >> 8));
  }
}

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

// An 8-bit desktop: background, windows with title bars, gradients and lines of "text".
std::vector<uint8_t> screen_image() {
  std::vector<uint8_t> img(static_cast<size_t>(WIDTH) * HEIGHT, 3);
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
  for (int w = 0; w < 6; w++) {
    int x0 = static_cast<int>(next() % 500), y0 = static_cast<int>(next() % 350), ww = 200 + next() % 100, hh = 150 + next() % 100;
    for (int y = y0; y < y0 + hh; y++)
      for (int x = x0; x < x0 + ww; x++) {
        uint8_t v = 7;
        if (y < y0 + 18) v = static_cast<uint8_t>(16 + (x - x0) * 32 / ww);  // title gradient
        else if (x == x0 || x == x0 + ww - 1 || y == y0 + hh - 1) v = 0;
        else if ((y - y0) % 14 < 9 && (x - x0) % 60 < 50 && next() % 3 == 0) v = 0;  // text
        img[static_cast<size_t>(y) * WIDTH + x] = v;
      }
  }
  return img;
}

// Greedy encoder: fills (equal to the row below), colour runs, and copies of the rest. No
// fill follows a fill, so the decoder's inserted mix pixel never comes into play.
std::vector<uint8_t> encode(const std::vector<uint8_t>& img) {
  std::vector<uint8_t> seq(img.size());  // pixels in the order the data lists them
  for (int r = 0; r < HEIGHT; r++) std::memcpy(&seq[static_cast<size_t>(r) * WIDTH], &img[static_cast<size_t>(HEIGHT - 1 - r) * WIDTH], WIDTH);
  auto above = [&](size_t i) { return i >= WIDTH ? seq[i - WIDTH] : 0; };
  std::vector<uint8_t> s, literal;
  bool last_fill = false;
  auto flush = [&] {
    for (size_t at = 0; at < literal.size(); at += 65535) {
      size_t n = std::min<size_t>(literal.size() - at, 65535);
      put_code(s, 0x80, 0xF4, n);
      s.insert(s.end(), literal.begin() + at, literal.begin() + at + n);
      last_fill = false;
    }
    literal.clear();
  };
  for (size_t i = 0; i < seq.size();) {
    size_t f = 0, c = 0;
    while (i + f < seq.size() && f < 65535 && seq[i + f] == above(i + f)) f++;
    while (i + c < seq.size() && c < 65535 && seq[i + c] == seq[i]) c++;
    if (f >= 4 && f >= c && !(last_fill && literal.empty())) {
      flush();
      put_code(s, 0x00, 0xF0, f);
      last_fill = true;
      i += f;
    } else if (c >= 4) {
      flush();
      put_code(s, 0x60, 0xF3, c);
      s.push_back(seq[i]);
      last_fill = false;
      i += c;
    } else {
      literal.push_back(seq[i++]);
    }
  }
  flush();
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
  std::vector<uint8_t> img = screen_image(), data = encode(img);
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
