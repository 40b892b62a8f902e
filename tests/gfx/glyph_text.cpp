// SPDX-License-Identifier: Apache-2.0
// Glyph text: pen movement (deltas, 16-bit deltas, implicit advance, vertical), masks that
// leave their 0 pixels alone, fragments defined and replayed, strings cut short, the
// background rule and the rectangle marked changed.
#include "gfx/glyph_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "gfx/cache.h"
#include "gfx/draw_budget.h"
#include "gfx/surface.h"
#include "tests/support/marked_rects.h"

namespace {

constexpr uint32_t BG = 0x123456;
constexpr uint32_t INK = 0x0A0B0C;  // a direct colour value, not a palette index

struct glyph_def {
  uint8_t number;
  int16_t offset, baseline;
  uint16_t width, height;
  std::vector<uint8_t> rows;
};

// 1: a full 3 x 2 block; 2: 2 x 1 one right and one up; 3: a 2 x 2 diagonal.
const glyph_def glyphs[] = {
    {1, 0, 0, 3, 2, {0xE0, 0xE0}},
    {2, 1, -1, 2, 1, {0xC0}},
    {3, 0, 0, 2, 2, {0x80, 0x40}},
};

void fresh() {
  create_surfaces();
  reset_clip();
  clear_caches();
  for (const glyph_def& g : glyphs) glyph_store(0, g.number, g.offset, g.baseline, g.width, g.height, g.rows.data());
  std::fill(back_buffer.pixels.begin(), back_buffer.pixels.end(), BG);
  clear_recorded_invalidations();
}

void text(uint8_t flags, int x, int y, const std::vector<uint8_t>& bytes) {
  draw_glyph_text(0, flags, 0, x, y, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, INK, bytes.data(),
                  static_cast<uint8_t>(bytes.size()));
}

struct placement {
  uint8_t glyph;
  int pen_x, pen_y;
};

// The expected top-left 120 x 60 pixels: the glyphs' 1 bits in ink over the background.
std::vector<uint32_t> expected_window(const std::vector<placement>& placements) {
  std::vector<uint32_t> out(120 * 60, BG);
  for (const placement& p : placements)
    for (const glyph_def& g : glyphs) {
      if (g.number != p.glyph) continue;
      for (int j = 0; j < g.height; j++)
        for (int i = 0; i < g.width; i++) {
          int x = p.pen_x + g.offset + i, y = p.pen_y + g.baseline + j;
          if ((g.rows[j] & (0x80 >> i)) && x >= 0 && x < 120 && y >= 0 && y < 60) out[y * 120 + x] = INK;
        }
    }
  return out;
}

std::vector<uint32_t> window() {
  std::vector<uint32_t> out;
  for (int y = 0; y < 60; y++) out.insert(out.end(), back_buffer.row(y), back_buffer.row(y) + 120);
  return out;
}

using rect = std::tuple<int, int, int, int>;

rect last_mark() {
  const clip_rect& r = recorded_invalidations().back();
  return {r.left, r.top, r.right, r.bottom};
}

struct text_case {
  const char* name;
  uint8_t flags;
  std::vector<uint8_t> bytes;
  std::vector<placement> drawn;
  rect mark;
};

// Every string starts at pen (10, 20).
const text_case text_cases[] = {
    {"deltas move x; a mask's 0 bits keep the destination", 0, {1, 0, 3, 5, 2, 4},
     {{1, 10, 20}, {3, 15, 20}, {2, 19, 20}}, {10, 19, 22, 22}},
    {"16-bit deltas ignore the low bits of their first byte", 0, {1, 0x80, 0x20, 0x00, 1, 0x81, 0x01, 0x00},
     {{1, 42, 20}, {1, 43, 20}}, {10, 20, 46, 22}},
    {"a delta of 0xFFFF is 65,535 pixels forward", 0, {1, 0x80, 0xFF, 0xFF}, {}, {10, 20, 65548, 22}},
    {"implicit advance; a glyph not cached does not move the pen", TEXT_IMPLICIT_ADVANCE, {1, 9, 2, 1},
     {{1, 10, 20}, {2, 13, 20}, {1, 15, 20}}, {10, 19, 18, 22}},
    {"vertical: deltas move y", TEXT_VERTICAL, {1, 5, 1, 5}, {{1, 10, 25}, {1, 10, 30}}, {10, 20, 13, 32}},
    {"vertical with implicit advance still moves x", TEXT_VERTICAL | TEXT_IMPLICIT_ADVANCE, {1, 1},
     {{1, 10, 20}, {1, 13, 20}}, {10, 20, 16, 22}},
    {"a glyph whose delta is missing ends the walk", 0, {1, 0, 1}, {{1, 10, 20}}, {10, 20, 13, 22}},
    {"a 16-bit delta cut short ends the walk", 0, {1, 0, 1, 0x80, 0x05}, {{1, 10, 20}}, {10, 20, 13, 22}},
    {"a use marker without its number ends the walk", 0, {1, 0, 0xFE}, {{1, 10, 20}}, {10, 20, 13, 22}},
    {"a fragment length past the string ends the walk", 0, {1, 0, 0xFF, 4, 9, 1, 0}, {{1, 10, 20}}, {10, 20, 13, 22}},
    {"an empty fragment still consumes its three bytes", 0, {0xFE, 7, 3, 1, 0}, {{1, 10, 20}}, {10, 20, 13, 22}},
    {"nothing drawn marks the pen position alone", 0, {9, 0}, {}, {10, 20, 10, 20}},
};

TEST(glyph_text, pen_movement_and_marked_area) {
  for (const text_case& c : text_cases) {
    SCOPED_TRACE(c.name);
    fresh();
    text(c.flags, 10, 20, c.bytes);
    EXPECT_EQ(window(), expected_window(c.drawn));
    ASSERT_FALSE(recorded_invalidations().empty());
    EXPECT_EQ(last_mark(), c.mark);
  }
}

std::vector<uint8_t> fragment(unsigned index) {
  const uint8_t* bytes = nullptr;
  int length = 0;
  if (!fragment_lookup(index, &bytes, &length)) return {0xDE, 0xAD};
  return {bytes, bytes + length};
}

TEST(glyph_text, fragments_defined_and_replayed) {
  fresh();
  text(0, 10, 20, {1, 0, 0xFF, 3, 2});  // draws glyph 1 and keeps its entry as fragment 3
  EXPECT_EQ(fragment(3), (std::vector<uint8_t>{1, 0}));
  // A later string replays it: its own delta byte applies because the fragment's second
  // byte is 0; each marker starts a new segment.
  text(0, 50, 20, {0xFE, 3, 6, 0xFE, 3, 6});
  // Fragment 4 has a non-zero delta of its own: the marker's delta byte is not added.
  fragment_store(4, std::vector<uint8_t>{1, 5}.data(), 2);
  text(0, 80, 20, {0xFE, 4, 9});
  // At the very end of the string the delta byte is absent: replayed at the pen.
  text(0, 100, 40, {0xFE, 3});
  EXPECT_EQ(window(), expected_window({{1, 10, 20}, {1, 56, 20}, {1, 62, 20}, {1, 85, 20}, {1, 100, 40}}));

  // The second definition takes the first bytes of its own segment, not of the string.
  text(0, 0, 50, {1, 0, 0xFF, 5, 2, 2, 4, 0xFF, 6, 2});
  EXPECT_EQ(fragment(5), (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(fragment(6), (std::vector<uint8_t>{2, 4}));
  // Fewer than two bytes after a define marker: nothing stored.
  text(0, 0, 50, {1, 0, 0xFF, 8});
  EXPECT_EQ(fragment(8), (std::vector<uint8_t>{0xDE, 0xAD}));
}

// A fragment replayed again and again draws what the drawing credit covers: glyph after
// glyph, each whole, until the first one it does not cover ends the walk.
TEST(glyph_text, a_replayed_fragment_stops_where_the_credit_ends) {
  fresh();
  draw_budget_spend(draw_budget_credit());
  draw_budget_earn(1);
  const int64_t per_glyph = DRAW_WEIGHT_GLYPH_STEP + 6 * DRAW_WEIGHT_GLYPH;  // glyph 1: 3 x 2
  const int covered = static_cast<int>(DRAW_UNITS_PER_BYTE / per_glyph);
  ASSERT_LT(covered, 30);
  // Ten glyphs 1 kept as fragment 1, then replayed: forty glyphs three pixels apart.
  text(TEXT_IMPLICIT_ADVANCE, 0, 20, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0xFF, 1, 10, 0xFE, 1, 0xFE, 1, 0xFE, 1});
  std::vector<placement> drawn;
  for (int i = 0; i < covered; i++) drawn.push_back({1, 3 * i, 20});
  EXPECT_EQ(window(), expected_window(drawn));
  draw_budget_refill();
}

TEST(glyph_text, background_rule) {
  struct row {
    const char* name;
    uint8_t opaque_mode;
    text_rect box;
    int filled_x;  // a pixel of row 5 that must be filled, or -1
    rect mark;
  };
  const text_rect background = {0, 0, 10, 10};
  const row rows[] = {
      {"a box wider than 1 is filled", 0, {30, 0, 2, 10}, 31, {30, 0, 32, 10}},
      {"a box of width 1 is no box: opaque mode fills the background", 1, {30, 0, 1, 10}, 9, {0, 0, 10, 10}},
      {"no box, not opaque: no fill", 0, {30, 0, 1, 10}, -1, {0, 0, 0, 0}},
  };
  palette[7] = 0x070707;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fresh();
    draw_glyph_text(0, 0, r.opaque_mode, 60, 40, background, r.box, 7, INK, nullptr, 0);
    if (r.filled_x >= 0) {
      EXPECT_EQ(back_buffer.row(5)[r.filled_x], 0x070707u);
      ASSERT_EQ(recorded_invalidations().size(), 2u);
      const clip_rect& m = recorded_invalidations()[0];
      EXPECT_EQ(rect(m.left, m.top, m.right, m.bottom), r.mark);
    } else {
      EXPECT_EQ(recorded_invalidations().size(), 1u);
    }
    EXPECT_EQ(back_buffer.row(5)[30 + 2], BG);
    EXPECT_EQ(back_buffer.row(5)[10], BG);
  }
}

TEST(glyph_text, glyphs_clipped_by_the_clip_rectangle_only) {
  fresh();
  set_clip(11, 0, 1, 600);
  text(0, 10, 20, {1, 0});
  reset_clip();
  std::vector<uint32_t> want(120 * 60, BG);
  want[20 * 120 + 11] = want[21 * 120 + 11] = INK;
  EXPECT_EQ(window(), want);
}

// Masks of more than one byte a row, and rows whose padding bits are 1 (no pixels), drawn
// under clip rectangles whose edges fall inside, on and between mask bytes.
TEST(glyph_text, mask_rows_under_every_kind_of_clip_edge) {
  const glyph_def wide = {4, 0, 0, 21, 4, {0xA5, 0x3C, 0xFF, 0xFF, 0x81, 0x7F, 0x00, 0xF0, 0xE7, 0x5A, 0xFF, 0x0F}};
  const glyph_def narrow = {5, 0, 0, 7, 2, {0xFF, 0x93}};
  struct row {
    const char* name;
    const glyph_def& g;
    int pen_x;
    clip_rect clip;
  };
  const row rows[] = {
      {"wide, unclipped", wide, 40, {0, 0, 800, 600}},
      {"narrow, unclipped", narrow, 40, {0, 0, 800, 600}},
      {"left edge inside the first byte", wide, 40, {43, 0, 800, 600}},
      {"left edge on a byte, right edge inside the last byte", wide, 40, {48, 0, 58, 600}},
      {"one whole middle byte", wide, 40, {48, 0, 56, 600}},
      {"part of a middle byte from its start", wide, 40, {48, 0, 54, 600}},
      {"both edges inside one byte", wide, 40, {50, 0, 53, 600}},
      {"one column of the last byte", wide, 40, {57, 0, 58, 600}},
      {"right edge inside the first byte", wide, 40, {0, 0, 45, 600}},
      {"top and bottom rows cut", wide, 40, {0, 31, 800, 33}},
      {"the image's left edge", wide, -5, {0, 0, 800, 600}},
      {"the image's right edge", wide, 790, {0, 0, 800, 600}},
      {"narrow at the image's right edge", narrow, 796, {0, 0, 800, 600}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fresh();
    glyph_store(0, r.g.number, r.g.offset, r.g.baseline, r.g.width, r.g.height, r.g.rows.data());
    clip = r.clip;
    text(0, r.pen_x, 30, {r.g.number, 0});
    reset_clip();
    int stride = (r.g.width + 7) / 8;
    std::vector<uint32_t> want(8 * desktop_width, BG), got;
    for (int j = 0; j < r.g.height; j++)
      for (int i = 0; i < r.g.width; i++) {
        int x = r.pen_x + i, y = 30 + j;
        bool inside = x >= std::max(0, r.clip.left) && x < r.clip.right && y >= r.clip.top && y < r.clip.bottom;
        if (inside && r.g.rows[j * stride + i / 8] & (0x80 >> (i % 8))) want[(y - 28) * desktop_width + x] = INK;
      }
    for (int y = 28; y < 36; y++) got.insert(got.end(), back_buffer.row(y), back_buffer.row(y) + desktop_width);
    EXPECT_EQ(got, want);
  }
}

}  // namespace
