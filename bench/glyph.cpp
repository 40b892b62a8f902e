// SPDX-License-Identifier: Apache-2.0
// Glyph text against memcpy of the pixels the glyphs cover: the limit copies the same glyph
// rectangles, rows of the same desktop-wide stride, that the text draws. Counter
// ratio_to_memcpy: the text's time over the limit's, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/ratio.h"
#include "gfx/cache.h"
#include "gfx/glyph_text.h"
#include "gfx/surface.h"

namespace {

constexpr int GLYPH_W = 8, GLYPH_H = 14, GLYPHS = 100, PEN_Y = 300;
constexpr size_t IMAGE_PIXELS = static_cast<size_t>(DEFAULT_DESKTOP_WIDTH) * DEFAULT_DESKTOP_HEIGHT;

void setup_font() {
  create_surfaces();
  reset_clip();
  std::vector<uint8_t> rows(GLYPH_H);
  for (int j = 0; j < GLYPH_H; j++) rows[j] = static_cast<uint8_t>(0x5A ^ (j * 0x11));
  for (unsigned c = 0; c < 256; c++) glyph_store(0, c, 0, -GLYPH_H, GLYPH_W, GLYPH_H, rows.data());
}

// GLYPHS glyphs along a line from x 0, each moving the pen by its width: they fill the
// desktop's width exactly, so no glyph is clipped.
std::vector<uint8_t> line_of_text() {
  std::vector<uint8_t> text;
  for (int i = 0; i < GLYPHS; i++) text.push_back(static_cast<uint8_t>(33 + i % 90));
  return text;
}

// The limit: each glyph rectangle the line covers, copied row by row between two images.
void copy_glyph_rectangles() {
  static std::vector<uint32_t> source(IMAGE_PIXELS, 0x0A0B0C), target(IMAGE_PIXELS);
  for (int g = 0; g < GLYPHS; g++)
    for (int y = PEN_Y - GLYPH_H; y < PEN_Y; y++) {
      size_t at = static_cast<size_t>(y) * DEFAULT_DESKTOP_WIDTH + g * GLYPH_W;
      std::memcpy(target.data() + at, source.data() + at, GLYPH_W * sizeof(uint32_t));
    }
  benchmark::DoNotOptimize(target.data());
}

void glyph_text_per_glyph(benchmark::State& state) {
  setup_font();
  std::vector<uint8_t> text = line_of_text();
  auto draw = [&] {
    draw_glyph_text(0, TEXT_IMPLICIT_ADVANCE, 0, 0, PEN_Y, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0x102030,
                    text.data(), static_cast<uint8_t>(text.size()));
  };
  report_ratio(state, "ratio_to_memcpy", size_t{GLYPHS} * GLYPH_W * GLYPH_H * sizeof(uint32_t), draw,
               copy_glyph_rectangles);
  state.SetItemsProcessed(state.iterations() * GLYPHS);
}
BENCHMARK(glyph_text_per_glyph);

}  // namespace

BENCHMARK_MAIN();
