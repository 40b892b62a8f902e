// SPDX-License-Identifier: Apache-2.0
// Primary drawing orders: each encoding checked by the drawing it causes (pixels read back
// from back_buffer, rectangles marked changed). Several rows are the published order
// examples of a later protocol version, used for their structure.
#include "gfx/orders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "gfx/cache.h"
#include "gfx/surface.h"
#include "tests/support/marked_rects.h"
#include "tests/support/fixture_bytes.h"

namespace {

// The three bytes differ from one another, so a probe also notices swapped colour channels, which
// a grey background would hide.
constexpr uint32_t BG = 0x123456;  // what back_buffer holds before each case

// Repeats the index in all three colour bytes, so the expected value does not depend on channel
// order: index 0x44 gives 0x444444. Holds for 0 to 255, beyond which the bytes would carry into
// one another.
uint32_t grey(int index) { return static_cast<uint32_t>(index) * 0x010101; }

// Puts the shared drawing state back to a known start, since the decoder keeps its fields between
// batches. The surfaces must exist before their pixels are filled, and the recorded rectangles are
// cleared last so that nothing the earlier steps may mark counts towards a case. drawing_depth is
// not assigned here; a test that changes it has to put it back.
void fresh() {
  create_surfaces();
  reset_clip();
  reset_order_state();
  clear_caches();
  for (int i = 0; i < 256; i++) palette[i] = grey(i);
  std::fill(back_buffer.pixels.begin(), back_buffer.pixels.end(), BG);
  clear_recorded_invalidations();
}

// A cached bitmap of the given pixels (rows top-down), stored directly.
void cache_bitmap(unsigned id, unsigned index, int width, int height, std::vector<uint32_t> pixels) {
  // The cache takes over the bitmap through the move. The caller must pass width * height pixels,
  // as no count is checked here.
  auto b = std::make_unique<bitmap>();
  b->width = width, b->height = height, b->pixels.assign(pixels.begin(), pixels.end());
  bitmap_cache_store(id, index, std::move(b));
}

using rect = std::tuple<int, int, int, int>;

// Keeps the recorded order and repeats, so two draws of one area give two entries. Right and
// bottom are exclusive: a 4 x 2 fill at (10, 20) reads as {10, 20, 14, 22}.
std::vector<rect> marked() {
  std::vector<rect> out;
  for (const clip_rect& r : recorded_invalidations()) out.emplace_back(r.left, r.top, r.right, r.bottom);
  return out;
}

// The coordinates are not checked, so a probe has to lie inside back_buffer.
uint32_t pixel(int x, int y) { return back_buffer.row(y)[x]; }

struct probe {
  int x, y;
  uint32_t colour;
};

// One row of the table: a batch of bytes and everything it must leave behind. The rows are
// independent, because each runs on freshly reset state.
struct order_case {
  const char* name;
  const char* bytes;
  // How many orders the batch claims to hold. It may exceed what gets decoded, as in the rows
  // where a bad control byte or type ends the batch early.
  uint16_t count;
  // Bytes the cursor has moved when decoding returns, including after a failure: an order cut
  // short has still used up its 7 bytes.
  long consumed;
  // Compared as a whole list, so an empty one demands that nothing was marked. A rectangle is
  // recorded at the order's full size even past the screen edge, such as {0, 0, 1024, 768} on 800
  // x 600.
  std::vector<rect> marked;
  std::vector<probe> probes;
  // Runs after the reset and before decoding; null where the bytes alone are enough. A plain
  // function pointer, so the lambdas in the table cannot capture.
  void (*setup)() = nullptr;
};

// Bytes run control, type, field flags, fields, with numbers low byte first; spaces only group
// them. In the first row 09 announces a type, 00 is dest blt, and 0c flags the third and fourth
// fields: 4800 is 72 and 3701 is 311. The fields not flagged keep their reset value 0, so the
// black fill starts at (0, 0). In the 0xB8 row the destination stays where source bits are set and
// the pattern shows elsewhere: source 0x0000FF keeps the 0x56 of BG under pattern 0x00FFFF, giving
// 0x00FF56.
const order_case cases[] = {
    {"dest blt sample: type change, cx and cy only", "09000c48003701", 1, 7,
     {{0, 0, 72, 311}}, {{71, 310, 0}, {72, 0, BG}}},
    {"dest blt 0x55 inverts", "09001f 0a00 1400 0400 0200 55", 1, 12,
     {{10, 20, 14, 22}}, {{10, 20, BG ^ 0xFFFFFF}, {13, 21, BG ^ 0xFFFFFF}, {14, 20, BG}}},
    {"control 0x81 on a dest blt reads no field flags and redraws", "09001f 0a00 1400 0400 0200 55 81", 2, 13,
     {{10, 20, 14, 22}, {10, 20, 14, 22}}, {{10, 20, BG}}},
    {"pattern blt sample: style 0x81 draws solid in the fore colour", "09017f021a00c3010d000d00f0ffff005bef0081", 1, 20,
     {{26, 451, 39, 464}}, {{26, 451, 0x00EF5B}, {38, 463, 0x00EF5B}, {39, 451, BG}}},
    {"pattern blt 0x59: type, one field-flag byte, byte deltas", "5901 0f 05 06 04 03", 1, 7,
     {{5, 6, 9, 9}}, {{5, 6, 0}, {8, 8, 0}, {9, 6, BG}}},
    {"pattern blt raster 0x5A is pattern xor destination", "09015f00 0000 0000 0200 0100 5a 000001", 1, 16,
     {{0, 0, 2, 1}}, {{0, 0, BG ^ 0x010000}, {1, 0, BG ^ 0x010000}, {2, 0, BG}}},
    {"after a reset an order without a type byte is a pattern blt", "01 1f00 0000 0000 0100 0100 ff", 1, 12,
     {{0, 0, 1, 1}}, {{0, 0, 0xFFFFFF}, {1, 0, BG}}},
    {"screen blt sample cut one byte short draws nothing", "09027d0700a101f100cc2f018e", 1, 13, {}, {}},
    {"screen blt sample completed", "09027d0700a101f100cc2f018e00", 1, 14, {{7, 0, 424, 241}}, {}},
    {"opaque rect sample reads only its flagged fields", "090a3c00040003730206", 1, 9,
     {{0, 0, 1024, 768}}, {{0, 0, 0x000273}, {799, 599, 0x000273}}},
    {"opaque rect colour byte 1 alone changes the middle byte", "090a7f 0000 0000 0400 0100 11 22 33 01 20 aa", 2, 17,
     {{0, 0, 4, 1}, {0, 0, 4, 1}}, {{3, 0, 0x33AA11}, {4, 0, BG}}},
    {"line from its start to before its end in the pen colour", "09095e02 0a00 0500 0e00 0500 0d 000001", 1, 16,
     {{10, 5, 15, 6}}, {{10, 5, 0x010000}, {13, 5, 0x010000}, {14, 5, BG}, {9, 5, BG}}},
    {"line operation 17 draws nothing", "09095e02 0a00 0500 0e00 0500 0d 000001 014000 11", 2, 20,
     {{10, 5, 15, 6}}, {{10, 6, BG}}},
    {"desktop save, then restore with action 7", "090a7f 0000 0000 0200 0100 44 00 00"
     "090b3f 00000000 0000 0000 0100 0000 00 090a10 66 090b20 07", 4, 38,
     {{0, 0, 2, 1}, {0, 0, 2, 1}, {0, 0, 2, 1}}, {{0, 0, grey(0x44)}, {1, 0, grey(0x44)}, {2, 0, BG}}},
    {"mem blt copies from the cached bitmap", "090dff01 0100 0a00 0b00 0200 0200 cc 0100 0000 0500", 1, 21,
     {{10, 11, 12, 13}}, {{10, 11, 2}, {11, 11, 4}, {10, 12, 16}, {11, 12, 32}, {10, 13, BG}, {12, 11, BG}},
     [] { cache_bitmap(1, 5, 3, 2, {1, 2, 4, 8, 16, 32}); }},
    {"mem blt sample names cache 255: nothing drawn", "490d97ff000200060115001500", 1, 13, {}, {},
     [] { cache_bitmap(0, 0, 8, 8, std::vector<uint32_t>(64, 1)); }},
    {"tri blt sample 0xB8 finds the waiting slot of cache 1", "490e3f8e01003c011f0140000c00b8ffff003b1eff7f", 1, 22,
     {{316, 287, 380, 299}, {316, 287, 380, 299}, {316, 287, 380, 299}},
     {{316, 287, 0x00FF56}, {379, 298, 0x00FF56}, {380, 287, BG}},
     [] { cache_bitmap(1, 32767, 64, 12, std::vector<uint32_t>(64 * 12, 0x0000FF)); }},
    {"tri blt sample: the waiting slots of caches 0 and 2 are others", "490e3f8e01003c011f0140000c00b8ffff003b1eff7f", 1, 22,
     {}, {{316, 287, BG}},
     [] {
       // The order is the one of the row before and names cache 1, index 0x7FFF. Both bitmaps here
       // have the right index and size but sit in other caches, so a lookup that ignored the cache
       // number would draw and fail the probe.
       cache_bitmap(0, 32767, 64, 12, std::vector<uint32_t>(64 * 12, 0x0000FF));
       cache_bitmap(2, 32767, 64, 12, std::vector<uint32_t>(64 * 12, 0x0000FF));
     }},
    {"tri blt with control 0x89 reads one field-flag byte; 0xC0 is source and pattern", "890e 20 c0", 1, 4,
     {{3, 4, 4, 5}, {3, 4, 4, 5}}, {{3, 4, 0x030F03}},
     [] {
       // The order sends just its raster, so the place, size and colour must already be in the
       // kept fields, while cache 0 and index 0 are their reset values. The result is 0x0F0F0F &
       // 0x03FF03 = 0x030F03.
       cache_bitmap(0, 0, 1, 1, {0x0F0F0F});
       order_state.tri_blt.x = 3, order_state.tri_blt.y = 4;
       order_state.tri_blt.cx = 1, order_state.tri_blt.cy = 1;
       order_state.tri_blt.fore_colour = 0x03FF03;
     }},
    {"polyline: five lines, two flag bytes, a two-byte delta", "091677 0a00 0a00 0d 000001 05 0c 0040 0200 0002 7e00 007e 8100", 1, 25,
     {{10, 10, 13, 11}, {12, 10, 13, 13}, {10, 12, 13, 13}, {10, 10, 11, 13}, {10, 10, 267, 11}},
     {{10, 10, 0x010000}, {12, 11, 0x010000}, {11, 12, 0x010000}, {10, 11, 0x010000}, {265, 10, 0x010000},
      {11, 11, BG}, {266, 10, BG}}},
    {"polyline whose last delta is cut by its data length stops there", "091677 0a00 0a00 0d 000001 05 0b 0040 0200 0002 7e00 007e 81", 1, 24,
     {{10, 10, 13, 11}, {12, 10, 13, 13}, {10, 12, 13, 13}, {10, 10, 11, 13}}, {{11, 10, 0x010000}, {13, 10, BG}}},
    {"glyph index sample 2: box filled, fragment replayed at the pen", "191be83f3800ffffff0c026e014d027b0109026e01f6027b010c02790103fe0400", 1, 33,
     {{521, 366, 758, 379}, {524, 377, 526, 379}},
     {{524, 377, 0}, {525, 378, 0}, {526, 377, 0xFFFFFF}, {521, 366, 0xFFFFFF}, {757, 378, 0xFFFFFF}, {758, 366, BG}},
     [] {
       // Two rows with the top two bits set, a solid 2 x 2 glyph. The fragment names glyph 5 and
       // is stored as number 4, which the order's text bytes fe 04 00 replay at its pen position,
       // x 0c02 = 524 and y 7901 = 377.
       const uint8_t block[] = {0xC0, 0xC0};
       glyph_store(0, 5, 0, 0, 2, 2, block);
       const uint8_t fragment[] = {0x05, 0x00};
       fragment_store(4, fragment, 2);
     }},
    {"unknown type 5 ends the batch after its bounds", "0d0500 0f 0000 0000 0100 0100 090a0f 0000 0000 0100 0100", 2, 12, {}, {{0, 0, BG}}},
    {"control without the standard bit ends the batch", "00 090a0f 0000 0000 0100 0100", 2, 1, {}, {{0, 0, BG}}},
    {"an order cut short draws nothing", "090a0f 0a00 0b00", 1, 7, {}, {{10, 11, BG}}},
};

TEST(orders, encodings_draw_as_described) {
  for (const order_case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    if (c.setup) c.setup();
    // Has to outlive the stream, whose cursor points into this vector and is measured against its
    // start below.
    std::vector<uint8_t> bytes = hex(c.bytes);
    stream s = stream_over(bytes);
    decode_orders(s, c.count);
    EXPECT_EQ(s.cursor - bytes.data(), c.consumed);
    EXPECT_EQ(marked(), c.marked);
    for (const probe& p : c.probes) EXPECT_EQ(pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
    // Each batch must hand back the full clip, or the bounds of one order would confine later
    // drawing.
    EXPECT_EQ(std::make_tuple(clip.left, clip.top, clip.right, clip.bottom), std::make_tuple(0, 0, 800, 600));
  }
}

// A colour of an order is a pixel of the session's depth; above 8 bits never a palette
// index (a dark blue of value 5 drew palette entry 5 before). Each row goes through every
// order that carries a colour: opaque rect, line, pattern blt (solid) and glyph text.
TEST(orders, colours_are_pixels_of_the_session_depth) {
  // The colour bytes are read low byte first, while the result has red lowest and blue highest. At
  // 15 bits 050000 is the value 5 in the blue bits; 5 of 31 widened to eight bits is 41, so
  // 0x290000 is drawn.
  const struct {
    int32_t depth;
    const char* colour;  // the three bytes as sent
    uint32_t drawn;      // 0x00BBGGRR
  } rows[] = {
      {8, "050000", grey(5)},          // an index at 8 bits
      {8, "341200", 0x001234},         // above 255 the colour itself
      {15, "050000", 0x290000},        // dark blue
      {15, "007c00", 0x0000FF},        // red in bits 14..10
      {15, "e00300", 0x00FF00},
      {15, "104200", 0x848484},        // 5-bit 16 widened: 132
      {15, "ff7f00", 0xFFFFFF},
      {16, "050000", 0x290000},
      {16, "00f800", 0x0000FF},        // red in bits 15..11
      {16, "e00700", 0x00FF00},        // six bits of green
      {16, "200000", 0x000400},        // green 1 of 63: 4
      {16, "ffff00", 0xFFFFFF},
      {24, "050000", 0x000005},        // red first, never an index
      {24, "0000ff", 0xFF0000},
      {24, "123456", 0x563412},
  };
  // The colour goes between head and tail, so the flags in each head must make it the next field.
  // The glyph row differs: its bytes are already complete and carry no text colour. x and y name a
  // pixel the order paints in that colour.
  const struct {
    const char* name;
    std::string head, tail;
    int x, y;
  } orders[] = {
      {"opaque rect", "090a7f 0000 0000 0400 0100", "", 0, 0},
      {"line", "09095e02 0a00 0500 0e00 0500 0d", "", 10, 5},
      {"pattern blt", "09015f00 0000 0000 0200 0100 f0", "", 0, 0},
      {"glyph text", "191be83f3800ffffff0c026e014d027b0109026e01f6027b010c02790103fe0400", "", 524, 377},
  };
  for (const auto& r : rows) {
    for (const auto& o : orders) {
      SCOPED_TRACE(std::string(o.name) + " at " + std::to_string(r.depth) + " " + r.colour);
      fresh();
      // Must come before decoding, as the depth decides how the colour is read.
      drawing_depth = r.depth;
      std::string text = o.head + r.colour + o.tail;
      // Repeated for every row because fresh empties the caches.
      if (std::string(o.name) == "glyph text") {  // the sample's text colour is the kept one
        const uint8_t block[] = {0xC0, 0xC0};
        glyph_store(0, 5, 0, 0, 2, 2, block);
        const uint8_t fragment[] = {0x05, 0x00};
        fragment_store(4, fragment, 2);
        std::vector<uint8_t> c = hex(r.colour);
        // Stored exactly as sent, not converted: the expected pixel is the converted colour, so
        // the conversion happens after the field is kept.
        order_state.glyph_index.text_colour = c[0] | c[1] << 8 | c[2] << 16;
        text = o.head;
      }
      std::vector<uint8_t> bytes = hex(text);
      stream s = stream_over(bytes);
      decode_orders(s, 1);
      EXPECT_EQ(pixel(o.x, o.y), r.drawn);
    }
  }
  // Later tests expect 8-bit palette colours, and fresh does not assign the depth.
  drawing_depth = 8;
}

TEST(orders, bounds_absolute_reused_and_delta) {
  fresh();
  // Bounds 10..10 x 20..30: a clip one pixel wide around a 32 x 32 fill.
  std::vector<uint8_t> first = hex("0d0a0f 0f 0a00 1400 0a00 1e00 0000 0000 2000 2000");
  stream s = stream_over(first);
  // Bounds are inclusive on all four sides: left and right both 10 still leave column 10 open, and
  // row 30 is drawn while row 31 is not.
  decode_orders(s, 1);
  EXPECT_EQ(pixel(10, 20), 0u);
  EXPECT_EQ(pixel(10, 30), 0u);
  EXPECT_EQ(pixel(11, 20), BG);
  EXPECT_EQ(pixel(9, 20), BG);
  EXPECT_EQ(pixel(10, 31), BG);
  // The marked rectangle is the whole fill, not its part inside the bounds.
  EXPECT_EQ(marked(), (std::vector<rect>{{0, 0, 32, 32}}));
  EXPECT_EQ(clip.right, 800);

  // 0x20 reuses the kept bounds; then left += 2 and right += 3 as byte deltas.
  std::vector<uint8_t> more = hex("25 10 05  05 10 50 02 03 07");
  s = stream_over(more);
  // Neither order has a type byte, so both are opaque rects like the last one, and each sends just
  // colour byte 0. In the second, 50 flags left and right as deltas: 10 + 2 = 12 and 10 + 3 = 13,
  // with top and bottom unchanged. Field flags come before the bounds bytes.
  decode_orders(s, 2);
  EXPECT_EQ(s.cursor, s.end);
  EXPECT_EQ(pixel(10, 25), grey(5));
  EXPECT_EQ(pixel(11, 25), BG);
  EXPECT_EQ(pixel(12, 22), grey(7));
  EXPECT_EQ(pixel(13, 22), grey(7));
  EXPECT_EQ(pixel(14, 22), BG);
  EXPECT_EQ(std::make_tuple(order_state.bounds_left, order_state.bounds_top, order_state.bounds_right,
                            order_state.bounds_bottom),
            std::make_tuple(int16_t{12}, int16_t{20}, int16_t{13}, int16_t{30}));
  EXPECT_EQ(clip.left, 0);
}

TEST(orders, fields_kept_per_type_across_batches) {
  fresh();
  // An opaque rect, then a dest blt, then an opaque rect with only its colour byte 0:
  // the second rect is drawn where the first one was, not where the dest blt was.
  std::vector<uint8_t> a = hex("090a7f 0500 0600 0200 0200 01 00 00  0900 0f 2000 2000 0100 0100");
  stream s = stream_over(a);
  decode_orders(s, 2);
  std::vector<uint8_t> b = hex("090a 10 09");
  s = stream_over(b);
  // A new stream over new bytes: what carries over lives in order_state, not in the stream.
  decode_orders(s, 1);
  EXPECT_EQ(pixel(5, 6), grey(9));
  EXPECT_EQ(pixel(32, 32), 0u);
  EXPECT_EQ(marked().back(), rect(5, 6, 7, 8));
}

TEST(orders, samples_parse_into_the_kept_fields) {
  fresh();
  // Line (bounds with absolute and delta edges, delta coordinates), desktop save, glyph index.
  std::vector<uint8_t> line = hex("1d091e02a53d031a4a031b03b10ea65bef00");
  stream s = stream_over(line);
  // Bounds flags a5 make left and right absolute and top and bottom deltas, here added to 0.
  // Control bit 0x10 makes the coordinates signed single bytes: b1 is -79 and a6 is -90.
  decode_orders(s, 1);
  EXPECT_EQ(s.cursor, s.end);
  EXPECT_EQ(std::make_tuple(order_state.bounds_left, order_state.bounds_top, order_state.bounds_right,
                            order_state.bounds_bottom),
            std::make_tuple(int16_t{829}, int16_t{26}, int16_t{842}, int16_t{27}));
  const line_order& l = order_state.line;
  EXPECT_EQ(std::make_tuple(l.start_x, l.start_y, l.end_x, l.end_y, l.pen_colour),
            std::make_tuple(int16_t{3}, int16_t{-79}, int16_t{14}, int16_t{-90}, 0x00EF5Bu));
  EXPECT_TRUE(marked().empty());  // line operation still 0: nothing drawn

  std::vector<uint8_t> save = hex("190b1b74450000797010");
  s = stream_over(save);
  decode_orders(s, 1);
  EXPECT_EQ(s.cursor, s.end);
  const desktop_save_order& d = order_state.desktop_save;
  // The flags 1b leave out top, which stays 0. The offset takes four bytes despite the delta bit,
  // 74450000 being 17780, while the edges are one byte each.
  EXPECT_EQ(std::make_tuple(d.offset, d.left, d.top, d.right, d.bottom, d.action),
            std::make_tuple(17780u, int16_t{121}, int16_t{0}, int16_t{112}, int16_t{16}, uint8_t{0}));

  // Glyph index with control bit 0x10: its coordinates are still two bytes.
  std::vector<uint8_t> text = hex("191b0001206a0227380039073a063b073c063d0618041f06170214041b061906450518061f061f0214024606ff1524");
  s = stream_over(text);
  decode_orders(s, 1);
  EXPECT_EQ(s.cursor, s.end);
  EXPECT_EQ(order_state.glyph_index.back_right, 618);
  EXPECT_EQ(order_state.glyph_index.length, 39);
  // The type stays behind as the one an order without a type byte would use.
  EXPECT_EQ(order_state.order_type, 27);
}

TEST(orders, polyline_sample_draws_its_32_lines) {
  fresh();
  // The sample's flags do not include the raster. Left at 0 it would not draw with the pen, so
  // copying the pen is set beforehand.
  order_state.polyline.raster = 13;
  // The reset bounds are all 0 and inclusive, which would confine the drawing to the pixel (0, 0).
  order_state.bounds_right = 799, order_state.bounds_bottom = 599;  // reused by control bit 0x20
  std::vector<uint8_t> bytes = hex(
      "2d1673f801b80200c000206c0000000000040000ff7e76ff416cff2462ff2b59ff5551ff9c497343804dffbe8099ffba"
      "80cdffb780deffb680caffb68096ffb78048ffba6fffbeff9743ff524aff2b51ff2459ff4463ff816c56762f80820a80"
      "bf1480dd1e80d42780ab2f8064370d3dffb38042ff678046");
  stream s = stream_over(bytes);
  decode_orders(s, 1);
  EXPECT_EQ(s.cursor, s.end);
  std::vector<rect> m = marked();
  // Stops the test on a wrong count, since the entries below are read by index.
  ASSERT_EQ(m.size(), 32u);
  // A line's rectangle spans both end points whichever way it runs, plus one at right and bottom:
  // 504 + 1 = 505 and 696 + 1 = 697.
  EXPECT_EQ(m[0], rect(374, 686, 505, 697));   // (504, 696) to (374, 686)
  EXPECT_EQ(m[1], rect(183, 666, 375, 687));   // to (183, 666)
  // The part above the screen is still in the recorded rectangle, so top may be negative.
  EXPECT_EQ(m[31], rect(316, -64, 470, 7));    // (469, -64) to (316, 6)
  EXPECT_EQ(pixel(123, 151), 0x00C000u);       // the start points of lines 11 and 12
  EXPECT_EQ(pixel(325, 77), 0x00C000u);
}

TEST(orders, truncated_order_keeps_the_fields) {
  fresh();
  std::vector<uint8_t> bytes = hex("090a7f 0a00 0b00 0c00 0d00 01 02");  // colour byte 2 missing
  stream s = stream_over(bytes);
  decode_orders(s, 1);
  EXPECT_EQ(s.cursor, s.end);
  // The bytes for x were there and read 10, yet the kept field is still 0: fields are taken over
  // only once the whole order has been read. Otherwise a later order that omits x would start from
  // half an order.
  EXPECT_EQ(order_state.rect.x, 0);
  EXPECT_EQ(order_state.rect.colour, 0u);
  EXPECT_TRUE(marked().empty());
}

}  // namespace
