// Glyph text cost per glyph, against memcpy of the pixels the glyphs cover. Each figure is
// reported as a ratio to the memcpy limit measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "gfx/cache.h"
#include "gfx/glyph_text.h"
#include "gfx/surface.h"

namespace {

constexpr int GLYPH_W = 8, GLYPH_H = 14, GLYPHS = 100;

void setup_font() {
  create_surfaces();
  std::vector<uint8_t> rows(GLYPH_H);
  for (int j = 0; j < GLYPH_H; j++) rows[j] = static_cast<uint8_t>(0x5A ^ (j * 0x11));
  for (unsigned c = 0; c < 256; c++) glyph_store(0, c, 0, -GLYPH_H, GLYPH_W, GLYPH_H, rows.data());
}

// GLYPHS glyphs along a line, each moving the pen by its width.
std::vector<uint8_t> line_of_text() {
  std::vector<uint8_t> text;
  for (int i = 0; i < GLYPHS; i++) text.push_back(static_cast<uint8_t>(33 + i % 90));
  return text;
}

double memcpy_ns_per_glyph() {
  std::vector<uint32_t> src(GLYPH_W * GLYPH_H * GLYPHS, 1), dst(src.size());
  auto start = std::chrono::steady_clock::now();
  int rounds = 20000;
  for (int r = 0; r < rounds; r++) {
    for (int g = 0; g < GLYPHS; g++)
      for (int j = 0; j < GLYPH_H; j++)
        std::memcpy(dst.data() + (g * GLYPH_H + j) * GLYPH_W, src.data() + (g * GLYPH_H + j) * GLYPH_W,
                    GLYPH_W * sizeof(uint32_t));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / (static_cast<double>(rounds) * GLYPHS);
}

void glyph_text_per_glyph(benchmark::State& state) {
  setup_font();
  std::vector<uint8_t> text = line_of_text();
  double limit = memcpy_ns_per_glyph();
  auto start = std::chrono::steady_clock::now();
  long long glyphs = 0;
  for (auto _ : state) {
    draw_glyph_text(0, TEXT_IMPLICIT_ADVANCE, 0, 0, 300, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0x102030,
                    text.data(), static_cast<uint8_t>(text.size()));
    glyphs += GLYPHS;
  }
  std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  double per_glyph = took.count() / static_cast<double>(glyphs ? glyphs : 1);
  state.counters["ratio_to_memcpy"] = per_glyph / limit;
  state.SetItemsProcessed(glyphs);
}
BENCHMARK(glyph_text_per_glyph);

}  // namespace

BENCHMARK_MAIN();
