// SPDX-License-Identifier: Apache-2.0
// The drawing surface: raster functions against their described two-step forms, brushes and
// their anchoring, overlapping copies, lines, clipping, the marked rectangles, the desktop
// save area and the palette; fills on every processor path.
#include "gfx/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include "gfx/desktop_save.h"
#include "gfx/view_state.h"
#include "tests/support/cpu_paths.h"
#include "tests/support/marked_rects.h"

namespace {

// Gives direct access to the image, past the clip and the marking, so tests can plant and read
// single pixels. The coordinates must lie inside the desktop.
uint32_t& px(int x, int y) { return back_buffer.row(y)[x]; }

// Goes up only after a test has put count_save into surface_events.desktop_saved. reset_desktop
// clears neither the hook nor this count, so each use sets it to 0 first.
int saves_told = 0;  // calls of surface_events.desktop_saved
void count_save() { saves_told++; }

// Pixels of many colours, all with an even red byte so the odd test colours stand out;
// palette black, clip reset, nothing marked.
void reset_desktop() {
  create_surfaces();
  reset_clip();
  std::fill(palette, palette + 256, 0u);
  // For example, pixel (1, 0) is 104729 = 0x019919, stored as 0x019918. Bit 0 is clear everywhere,
  // so a painted colour with that bit set can't be mistaken for an untouched pixel.
  for (int y = 0; y < desktop_height; y++)
    for (int x = 0; x < desktop_width; x++) px(x, y) = static_cast<uint32_t>((y * 7919 + x * 104729) & 0xFFFFFE);
  // Cleared after the setup, so a test finds only the marks of its own drawing.
  clear_recorded_invalidations();
  surface_dirty = 0;
}

bool same_rect(const clip_rect& a, const clip_rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The single-step forms: a three-operand raster code (P, S, D) whose two hex digits are both
// the two-operand code, drawn with no pattern bits involved.
uint32_t single_step(int code, uint32_t s, uint32_t d) {
  // Code 2 becomes 0x22. Bits 0 to 3 of the raster code are indexed by S and D (S is worth 2, D is
  // worth 1), and the upper digit repeats them for P = 1, so the pattern can be left out of the
  // index. With S = 0 and D = 1 the index is 1 and that bit of 0x22 is set: the result is D and
  // not S.
  int rop3 = code * 0x11;
  uint32_t r = 0;
  for (int bit = 0; bit < 24; bit++) {
    int index = (((s >> bit) & 1) << 1) | ((d >> bit) & 1);
    if ((rop3 >> index) & 1) r |= 1u << bit;
  }
  return r;
}

// The described way of carrying each code out, steps in order (work = inverse surface).
uint32_t two_step(int code, uint32_t s, uint32_t d) {
  uint32_t work;
  // The listed codes are spelled out as steps so that the expected value doesn't rest on
  // single_step alone. Code 10 leaves d as it is; the remaining codes use the truth table
  // directly.
  switch (code) {
    case 2: work = ~s; d = d & work; break;
    case 7: d = ~d; work = ~s; d = d | work; break;
    case 9: work = ~s; d = d ^ work; break;
    case 13: d = ~d; d = d | s; break;
    case 10: break;
    default: d = single_step(code, s, d);
  }
  // The inversions also set the top byte, which is not part of a colour.
  return d & 0xFFFFFF;
}

// Together the pairs reach all four combinations of a source and a destination bit, so a wrong
// entry in a code's truth table shows up.
const uint32_t pairs[][2] = {{0x000000, 0x000000}, {0xFFFFFF, 0x000000}, {0x000000, 0xFFFFFF},
                             {0x123456, 0xABCDEF}, {0xF0F0F0, 0xCC33AA}, {0x0F0F0F, 0x0F00F0}};

TEST(surface, rop_codes_match_described_forms_for_memory_and_pattern_blts) {
  reset_desktop();
  for (int code = 0; code < 16; code++) {
    for (const auto& pair : pairs) {
      SCOPED_TRACE(testing::Message() << "code " << code << " s " << std::hex << pair[0] << " d " << pair[1]);
      bitmap source{1, 1, {pair[0]}};
      px(10, 10) = pair[1];
      mem_blt(code, 10, 10, 1, 1, source, 0, 0);
      EXPECT_EQ(px(10, 10), two_step(code, pair[0], pair[1]));
      // The same code with a solid brush of the colour as source (0 is palette entry 0).
      px(20, 20) = pair[1];
      // The solid brush paints its fore colour, the last argument. The other pair colours are
      // above 255 and so are taken as colours, not as palette indices.
      pattern_blt(code, 20, 20, 1, 1, brush{}, 0, pair[0]);
      EXPECT_EQ(px(20, 20), two_step(code, pair[0], pair[1]));
    }
  }
}

TEST(surface, tri_blt_sequences) {
  reset_desktop();
  const uint32_t s = 0x123456, d = 0xABCDEF, p = 0xF0F00F;
  // 0xC0, for example, gives 0x123456 & 0xF0F00F = 0x103006. The last two rows expect the plain
  // source, whatever the pattern and the destination hold.
  struct { int raster_byte; uint32_t expected; } cases[] = {
      {0x69, ~(p ^ d ^ s) & 0xFFFFFF}, {0xB8, ((d ^ p) & s) ^ p}, {0xC0, s & p}, {0xCC, s}, {0x5A, s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raster_byte);
    px(5, 5) = d;
    tri_blt(c.raster_byte, 5, 5, 1, 1, bitmap{1, 1, {s}}, 0, 0, brush{}, 0, p);
    EXPECT_EQ(px(5, 5), c.expected);
  }
}

TEST(surface, dest_blt_codes) {
  on_each_cpu_path([&] {
    // Code 5 inverts: 0x123456 becomes 0xEDCBA9. Code 10 is expected to paint black here, although
    // the same code changes nothing in pattern_blt and mem_blt; code 3 gives black too.
    struct { int code; uint32_t expected; } cases[] = {{0, 0x000000}, {15, 0xFFFFFF}, {5, 0xEDCBA9}, {10, 0x000000}, {3, 0x000000}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.code);
      reset_desktop();
      px(3, 4) = 0x123456;
      dest_blt(c.code, 3, 4, 1, 1);
      EXPECT_EQ(px(3, 4), c.expected);
    }
  });
}

// A row's most significant bit is its leftmost pixel; a 1 bit takes the fore colour and a 0 bit
// the back colour.
struct brush_case {
  const char* name;
  brush b;
  uint8_t rows[8];  // top row first; every row 0xFF for a solid fore-colour brush
};

// The pattern brush has 9, 9 in its first two fields, yet its rows are expected to start with 0x11
// at the corner of the rectangle: those fields must not shift the pattern.
const brush_case brushes[] = {
    {"hatch 0, read from its last byte", {0, 0, 2, 0, {}}, {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}},
    {"hatch 2", {0, 0, 2, 2, {}}, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}},
    {"hatch 4", {0, 0, 2, 4, {}}, {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08}},
    {"pattern: hatch byte then extra", {9, 9, 3, 0x11, {0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
     {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
    {"solid", {0, 0, 0, 3, {}}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"style 1 is solid", {0, 0, 1, 3, {}}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"hatch 6 has no row: solid", {0, 0, 2, 6, {}}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
};

TEST(surface, brushes_anchored_at_the_destination_corner) {
  const uint32_t fore = 0x00FF00, back = 0x010203;
  for (const brush_case& c : brushes) {
    for (bool clipped : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (clipped ? ", clipped" : ""));
      reset_desktop();
      std::vector<uint32_t> before = back_buffer.pixels;
      // A clip that cuts into the rectangle must not move the pattern.
      if (clipped) set_clip(16, 24, 100, 100);
      // 19 x 17 is no multiple of 8, so the pattern has to repeat and break off in both
      // directions. When clipped, the first visible pixel (16, 24) is still column 3 of row 3 of
      // the pattern, not its corner.
      pattern_blt(12, 13, 21, 19, 17, c.b, back, fore);
      // The window reaches past the rectangle on every side, so stray pixels around it are caught
      // as well.
      for (int y = 10; y < 45; y++)
        for (int x = 10; x < 40; x++) {
          int i = x - 13, j = y - 21;
          bool inside = i >= 0 && i < 19 && j >= 0 && j < 17 && (!clipped || (x >= 16 && y >= 24));
          // The test for outside comes first because i and j are negative left of and above the
          // rectangle and must not be used as an index or a shift count.
          uint32_t expected = !inside ? before[y * desktop_width + x] : (c.rows[j % 8] & (0x80 >> (i % 8))) ? fore : back;
          ASSERT_EQ(px(x, y), expected) << x << "," << y;
        }
    }
  }
}

TEST(surface, rop_10_changes_nothing) {
  reset_desktop();
  std::vector<uint32_t> before = back_buffer.pixels;
  pattern_blt(10, 0, 0, 800, 600, brush{}, 0, 0xFFFFFF);
  mem_blt(10, 0, 0, 1, 1, bitmap{1, 1, {0xFFFFFF}}, 0, 0);
  EXPECT_EQ(back_buffer.pixels, before);
}

TEST(surface, screen_blt_overlapping_both_directions) {
  // Down and right, up and left, then left and right within the same rows. In the first case a
  // copy from the top down would overwrite row 12 before it is read as the source of row 14; in
  // the last, a copy from left to right would do the same to column 13, the source of column 16.
  struct { int x, y, src_x, src_y; } cases[] = {{11, 12, 10, 10}, {10, 10, 11, 12}, {10, 10, 13, 10}, {13, 10, 10, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " from " << c.src_x << "," << c.src_y);
    reset_desktop();
    std::vector<uint32_t> before = back_buffer.pixels;
    screen_blt(c.x, c.y, 50, 40, c.src_x, c.src_y);
    for (int y = 0; y < 80; y++)
      for (int x = 0; x < 80; x++) {
        bool inside = x >= c.x && x < c.x + 50 && y >= c.y && y < c.y + 40;
        int sx = inside ? x - c.x + c.src_x : x, sy = inside ? y - c.y + c.src_y : y;
        // The expected pixel comes from the snapshot, since the source area itself may have been
        // overwritten by the copy.
        ASSERT_EQ(px(x, y), before[sy * desktop_width + sx]) << x << "," << y;
      }
  }
}

TEST(surface, screen_blt_from_outside_the_image_copies_only_the_inside) {
  reset_desktop();
  std::vector<uint32_t> before = back_buffer.pixels;
  // Target (5, 5) receives source (0, 0). Targets with x or y below 5 have no source pixel and
  // must keep their old value.
  screen_blt(0, 0, 10, 10, -5, -5);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 10; x++) {
      uint32_t expected = x >= 5 && y >= 5 ? before[(y - 5) * desktop_width + x - 5] : before[y * desktop_width + x];
      ASSERT_EQ(px(x, y), expected) << x << "," << y;
    }
  screen_blt(0, 0, 800, 600, INT_MAX - 10, INT_MIN);  // nothing inside: no change, no crash
  EXPECT_EQ(px(9, 9), before[4 * desktop_width + 4]);
}

// The marked rectangle includes the end point although that pixel isn't drawn: 10 to 15 draws five
// pixels and marks 10 up to, not including, 16. A line of no length draws nothing but still marks
// one pixel.
struct line_case {
  int x1, y1, x2, y2;
  std::vector<std::pair<int, int>> drawn;
  clip_rect marked;
};

TEST(surface, lines_leave_out_the_end_point) {
  const line_case cases[] = {
      {10, 10, 15, 10, {{10, 10}, {11, 10}, {12, 10}, {13, 10}, {14, 10}}, {10, 10, 16, 11}},
      {15, 10, 10, 10, {{15, 10}, {14, 10}, {13, 10}, {12, 10}, {11, 10}}, {10, 10, 16, 11}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}, {0, 0, 4, 4}},
      {5, 20, 5, 17, {{5, 20}, {5, 19}, {5, 18}}, {5, 17, 6, 21}},
      {7, 7, 7, 7, {}, {7, 7, 8, 8}},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
    reset_desktop();
    std::vector<uint32_t> before = back_buffer.pixels;
    // The colour has bit 0 set, so it differs from each starting pixel and the count of changed
    // pixels equals the count of drawn ones.
    draw_line(c.x1, c.y1, c.x2, c.y2, 0x0000FF01);
    int changed = 0;
    for (size_t i = 0; i < before.size(); i++) changed += back_buffer.pixels[i] != before[i];
    EXPECT_EQ(changed, static_cast<int>(c.drawn.size()));
    for (auto [x, y] : c.drawn) EXPECT_EQ(px(x, y), 0x00FF01u) << x << "," << y;
    ASSERT_EQ(recorded_invalidations().size(), 1u);
    EXPECT_TRUE(same_rect(recorded_invalidations()[0], c.marked));
  }
}

TEST(surface, lines_are_clipped_and_bounded) {
  reset_desktop();
  palette[255] = 0x0A0B0D;
  draw_line(-100, 50, 900, 50, 255);
  for (int x = 0; x < 800; x++) ASSERT_EQ(px(x, 50), 0x0A0B0Du) << x;
  set_clip(100, 0, 10, 600);
  // 256 is the first value that is a colour itself, 0x000100, while 255 above still goes through
  // the palette.
  draw_line(0, 60, 800, 60, 256);
  for (int x = 95; x < 115; x++) EXPECT_EQ(px(x, 60) == 0x000100u, x >= 100 && x < 110) << x;
  reset_clip();
  // End points far outside: only the image's part is walked.
  draw_line(INT_MIN, 70, INT_MAX, 70, 0x00FFFFFF);
  for (int x = 0; x < 800; x++) ASSERT_EQ(px(x, 70), 0xFFFFFFu) << x;
  // The right edge would be INT_MAX + 1 and is held at INT_MAX; the mark isn't cut to the image.
  EXPECT_TRUE(same_rect(recorded_invalidations().back(), {INT_MIN, 70, INT_MAX, 71}));
}

TEST(surface, fills_are_cut_at_the_clip_and_the_image_edge) {
  on_each_cpu_path([&] {
    // The last two rows must paint nothing: one has a right edge beyond the int range, the other a
    // negative width.
    struct { clip_rect clip_area; int x, y, cx, cy; clip_rect changed; } cases[] = {
        {{0, 0, 800, 600}, -5, -5, 10, 10, {0, 0, 5, 5}},
        {{0, 0, 800, 600}, 795, 595, 10, 10, {795, 595, 800, 600}},
        {{100, 100, 150, 150}, 90, 90, 100, 100, {100, 100, 150, 150}},
        {{-50, -50, 2000, 2000}, -10, 590, 900, 100, {0, 590, 800, 600}},
        {{0, 0, 800, 600}, INT_MAX - 1, 0, INT_MAX, 10, {0, 0, 0, 0}},
        {{0, 0, 800, 600}, 10, 10, -5, 5, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.cx << "x" << c.cy);
      reset_desktop();
      // set_clip takes a corner and a size, while the table holds edges.
      set_clip(c.clip_area.left, c.clip_area.top, c.clip_area.right - c.clip_area.left, c.clip_area.bottom - c.clip_area.top);
      fill_rect(c.x, c.y, c.cx, c.cy, 0x00FF0001);
      for (int y = 0; y < desktop_height; y++)
        for (int x = 0; x < desktop_width; x++) {
          bool inside = x >= c.changed.left && x < c.changed.right && y >= c.changed.top && y < c.changed.bottom;
          ASSERT_EQ(px(x, y) == 0xFF0001u, inside) << x << "," << y;
        }
    }
  });
}

TEST(surface, every_drawing_operation_marks_its_rectangle) {
  const uint8_t indices[4] = {1, 2, 3, 4};
  const uint32_t colours[4] = {1, 2, 3, 4};
  const bitmap source{2, 2, {1, 2, 3, 4}};
  // Marks are neither clipped nor cut to the image: the fill from -5 is marked from -5. An edge
  // past the int range stays at INT_MAX. Saving and palette changes touch no pixels, so they mark
  // nothing and leave surface_dirty at 0.
  struct { const char* name; std::function<void()> draw; std::vector<clip_rect> marked; } cases[] = {
      {"fill_rect", [] { fill_rect(-5, 3, 10, 4, 0); }, {{-5, 3, 5, 7}}},
      {"dest_blt", [] { dest_blt(5, 790, 590, 20, 20); }, {{790, 590, 810, 610}}},
      {"pattern_blt", [] { pattern_blt(12, 1, 2, 3, 4, brush{}, 0, 0); }, {{1, 2, 4, 6}}},
      {"screen_blt", [] { screen_blt(1, 2, 3, 4, 5, 6); }, {{1, 2, 4, 6}}},
      {"mem_blt", [&] { mem_blt(12, 1, 2, 3, 4, source, 0, 0); }, {{1, 2, 4, 6}}},
      {"tri_blt 0xB8, one per step", [&] { tri_blt(0xB8, 1, 2, 2, 2, source, 0, 0, brush{}, 0, 0); },
       {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}}},
      {"draw_bitmap", [&] { draw_bitmap(7, 8, 2, 1, 2, 2, indices); }, {{7, 8, 9, 9}}},
      {"draw_bitmap_colours", [&] { draw_bitmap_colours(7, 8, 2, 2, 2, 2, colours); }, {{7, 8, 9, 10}}},
      {"restore_desktop", [] { restore_desktop(0, 3, 3, 2, 2); }, {{3, 3, 5, 5}}},
      {"fill_rect with sums past the int range", [] { fill_rect(INT_MAX, 0, 10, 1, 0); }, {{INT_MAX, 0, INT_MAX, 1}}},
      {"save_desktop", [] { save_desktop(0, 3, 3, 2, 2); }, {}},
      {"set_palette_entries", [] { set_palette_entries(reinterpret_cast<const uint8_t*>("\0\1\2\3"), 1); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_desktop();
    c.draw();
    EXPECT_EQ(surface_dirty, c.marked.empty() ? 0 : 1);
    ASSERT_EQ(recorded_invalidations().size(), c.marked.size());
    for (size_t i = 0; i < c.marked.size(); i++) EXPECT_TRUE(same_rect(recorded_invalidations()[i], c.marked[i]));
  }
}

TEST(surface, bitmaps_copy_their_top_left_part_and_keep_their_colours) {
  reset_desktop();
  const uint8_t image[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (int i = 0; i < 10; i++) palette[i] = 0x100 * i;
  uint32_t right_of = px(7, 5);
  draw_bitmap(5, 5, 2, 2, 3, 3, image);
  EXPECT_EQ(px(5, 5), 0x100u);
  EXPECT_EQ(px(6, 5), 0x200u);
  // The second row starts at image[3], so rows are stepped by the image's width of 3, not by the 2
  // pixels drawn.
  EXPECT_EQ(px(5, 6), 0x400u);
  EXPECT_EQ(px(6, 6), 0x500u);
  EXPECT_EQ(px(7, 5), right_of);
  // A part larger than the image is cut to it: nothing past the nine bytes is read.
  std::vector<uint8_t> exact(image, image + 9);
  draw_bitmap(0, 0, 10, 10, 3, 3, exact.data());
  EXPECT_EQ(px(2, 2), 0x900u);
  EXPECT_EQ(px(3, 0), static_cast<uint32_t>((104729 * 3) & 0xFFFFFE));

  bitmap cached;
  ASSERT_EQ(make_cached_bitmap(3, 3, image, &cached), 1);
  palette[1] = 0xABCDEF;
  mem_blt(12, 0, 0, 1, 1, cached, 0, 0);
  EXPECT_EQ(px(0, 0), 0x100u);  // the palette of the moment it was cached
  draw_bitmap(1, 0, 1, 1, 1, 1, image);
  EXPECT_EQ(px(1, 0), 0xABCDEFu);  // drawn now: today's palette
  EXPECT_EQ(make_cached_bitmap(0, 3, image, &cached), 0);
  EXPECT_EQ(make_cached_bitmap(3, -1, image, &cached), 0);
}

TEST(surface, palette_records) {
  reset_desktop();
  // The first byte of a record is ignored, then come red, green and blue: 00 10 20 30 becomes
  // 0x302010.
  const uint8_t records[] = {0x00, 0x10, 0x20, 0x30, 0xFF, 0x01, 0x02, 0x03};
  set_palette_entries(records, 2);
  EXPECT_EQ(palette[0], 0x302010u);
  EXPECT_EQ(palette[1], 0x030201u);
  std::vector<uint8_t> many(4 * 257, 0x77);
  // A count outside 1 to 256 is refused as a whole, not cut down: entry 0 stays as it was. The
  // buffer really holds 257 records.
  for (int count : {257, 0, -1}) {
    set_palette_entries(many.data(), count);
    EXPECT_EQ(palette[0], 0x302010u) << count;
  }
  palette[255] = 0x445566;
  EXPECT_EQ(resolve_colour(255), 0x445566u);
  EXPECT_EQ(resolve_colour(256), 0x000100u);
  EXPECT_EQ(resolve_colour(0x123456), 0x123456u);
}

struct save_case {
  uint32_t offset;
  int cx, cy;
  int first_slot;  // -1: refused
};


TEST(surface, desktop_save_and_restore_follow_the_bounds_rule) {
  // 800 x 288 fills the area exactly, 230400 slots. Offset 230400 is refused for even one pixel,
  // but 300000, further past the end, is expected to start at slot 0, and 0x40000001 at slot 1.
  // 65535 x 65535 doesn't fit an int and must still be refused.
  const save_case cases[] = {
      {230399, 1, 1, 230399}, {230400, 1, 1, -1},      {0, 800, 288, 0},     {0, 800, 289, -1},
      {230300, 10, 10, 230300}, {230301, 10, 10, -1}, {300000, 2, 1, 0},   {0x40000001, 2, 1, 1},
      {0, 65535, 65535, -1},
  };
  for (const save_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.cx << "x" << c.cy);
    reset_desktop();
    // The filler has a non-zero top byte, which no pixel of the test image has, so a slot that was
    // written can't still count as untouched.
    std::fill(desktop_save_area, desktop_save_area + DESKTOP_SAVE_SLOTS, 0xEEEEEEEEu);
    surface_events.desktop_saved = count_save;
    saves_told = 0;
    save_desktop(c.offset, 0, 20, c.cx, c.cy);
    EXPECT_EQ(saves_told, 1);  // told even when the area refuses
    if (c.first_slot < 0) {
      EXPECT_EQ(std::count(desktop_save_area, desktop_save_area + DESKTOP_SAVE_SLOTS, 0xEEEEEEEEu),
                static_cast<long>(DESKTOP_SAVE_SLOTS));
    } else {
      EXPECT_EQ(desktop_save_area[c.first_slot], px(0, 20));
      // Rows are packed top row first with no gap, so the last slot holds the bottom right pixel.
      EXPECT_EQ(desktop_save_area[c.first_slot + c.cx * c.cy - 1], px(c.cx - 1, 20 + c.cy - 1));
    }
    std::vector<uint32_t> before = back_buffer.pixels;
    clear_recorded_invalidations();
    restore_desktop(c.offset, 0, 0, std::min(c.cx, 800), std::min(c.cy, 10));
    // The restore height is cut to 10, so a refused save may still be a valid restore: 800 x 289
    // becomes 800 x 10, which fits. Only cases with an uncut height can expect no change.
    if (c.first_slot < 0 && c.cy <= 10) {
      EXPECT_EQ(back_buffer.pixels, before);
      EXPECT_TRUE(recorded_invalidations().empty());
    }
  }
}

TEST(surface, restore_puts_back_what_was_saved_within_the_clip) {
  reset_desktop();
  std::vector<uint32_t> before = back_buffer.pixels;
  surface_events.desktop_saved = count_save;
  saves_told = 0;
  save_desktop(100, 10, 20, 5, 3);
  EXPECT_EQ(saves_told, 1);
  fill_rect(0, 0, 800, 600, 0x00FFFFFF);
  // Set after the fill, so the whole image is white and only columns 12 to 14 of the saved 10 to
  // 14 may come back.
  set_clip(12, 0, 800, 600);
  restore_desktop(100, 10, 20, 5, 3);
  for (int y = 18; y < 25; y++)
    for (int x = 8; x < 17; x++) {
      bool inside = x >= 12 && x < 15 && y >= 20 && y < 23;
      EXPECT_EQ(px(x, y), inside ? before[y * desktop_width + x] : 0xFFFFFFu) << x << "," << y;
    }
  // A saved pixel outside the image is stored as black.
  reset_clip();
  // Column -1 goes to slot 0 and column 0 to slot 1. Pixel (0, 0) is white from the fill, so the
  // two slots can't be confused.
  save_desktop(0, -1, 0, 2, 1);
  EXPECT_EQ(desktop_save_area[0], 0u);
  EXPECT_EQ(desktop_save_area[1], px(0, 0));
}

}  // namespace
