// SPDX-License-Identifier: Apache-2.0
// The caches and the secondary orders that fill them: slot bounds, the waiting slots,
// bitmap row order and palette conversion, glyph mask padding, the colour table, and
// bodies cut short or running past the packet.
#include "gfx/cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gfx/orders.h"
#include "gfx/surface.h"
#include "tests/support/marked_rects.h"
#include "tests/support/fixture_bytes.h"

namespace {

void fresh() {
  create_surfaces();
  reset_clip();
  reset_order_state();
  clear_caches();
  for (int i = 0; i < 256; i++) palette[i] = static_cast<uint32_t>(i) * 0x010101;
  clear_recorded_invalidations();
}

std::unique_ptr<bitmap> one_pixel(uint32_t colour) {
  auto b = std::make_unique<bitmap>();
  b->width = b->height = 1;
  b->pixels = {colour};
  return b;
}

// Decodes a batch of count orders; returns the bytes consumed.
long decode(const std::string& text, uint16_t count = 1) {
  std::vector<uint8_t> bytes = hex(text);
  stream s = stream_over(bytes);
  decode_orders(s, count);
  return s.cursor - bytes.data();
}

TEST(cache, bitmap_slot_bounds) {
  fresh();
  struct row {
    unsigned id, index;
    bool kept;
  };
  const row rows[] = {{0, 0, true},     {2, 2559, true},  {0, 2560, false}, {1, 32767, true},
                      {3, 0, false},    {0, 32766, false}, {0, 32768, false}, {255, 32767, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.id << "/" << r.index);
    bitmap_cache_store(r.id, r.index, one_pixel(7));
    EXPECT_EQ(bitmap_cache_lookup(r.id, r.index) != nullptr, r.kept);
  }
  // The waiting slot of cache 1 is not that of caches 0 and 2.
  EXPECT_EQ(bitmap_cache_lookup(0, 32767), nullptr);
  EXPECT_EQ(bitmap_cache_lookup(2, 32767), nullptr);
  bitmap_cache_store(1, 32767, nullptr);
  EXPECT_EQ(bitmap_cache_lookup(1, 32767), nullptr);
  clear_caches();
  EXPECT_EQ(bitmap_cache_lookup(0, 0), nullptr);
}

TEST(cache, glyph_and_fragment_bounds) {
  fresh();
  const uint8_t rows[8] = {0xFF, 0x80, 0x7F, 0x00, 0xAA, 0x80};
  glyph_store(11, 255, -2, -9, 9, 3, rows);
  const glyph* g = glyph_lookup(11, 255);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->offset, -2);
  EXPECT_EQ(g->baseline, -9);
  EXPECT_EQ(g->mask, std::vector<uint8_t>(rows, rows + 6));  // 2 bytes a row, 3 rows
  glyph_store(12, 0, 0, 0, 1, 1, rows);
  glyph_store(0, 256, 0, 0, 1, 1, rows);
  EXPECT_EQ(glyph_lookup(12, 0), nullptr);
  EXPECT_EQ(glyph_lookup(0, 256), nullptr);
  glyph_store(11, 255, 0, 0, 0, 3, rows);  // no pixels: the slot is emptied
  EXPECT_EQ(glyph_lookup(11, 255), nullptr);

  const uint8_t* bytes = nullptr;
  int length = -1;
  EXPECT_EQ(fragment_lookup(3, &bytes, &length), 0);
  fragment_store(3, rows, 4);
  fragment_store(3, rows + 2, 2);
  ASSERT_EQ(fragment_lookup(3, &bytes, &length), 1);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + length), (std::vector<uint8_t>{0x7F, 0x00}));
}

// A clear after a store of one kind alone, into caches cleared before, finds it: each
// store path marks the caches as holding something.
constexpr uint8_t ONE_ROW[1] = {0xFF};

TEST(cache, a_clear_empties_each_kind_stored_alone) {
  const struct {
    const char* kind;
    void (*store)();
    bool (*held)();
  } cases[] = {
      {"bitmap", [] { bitmap_cache_store(2, 9, one_pixel(5)); }, [] { return bitmap_cache_lookup(2, 9) != nullptr; }},
      {"glyph", [] { glyph_store(3, 40, 0, 0, 8, 1, ONE_ROW); }, [] { return glyph_lookup(3, 40) != nullptr; }},
      {"fragment", [] { fragment_store(17, ONE_ROW, 1); }, [] {
         const uint8_t* b;
         int n;
         return fragment_lookup(17, &b, &n) == 1;
       }},
  };
  for (const auto& c : cases) {
    fresh();
    fresh();  // twice: the second clear finds nothing stored
    c.store();
    ASSERT_TRUE(c.held()) << c.kind;
    clear_caches();
    EXPECT_FALSE(c.held()) << c.kind;
  }
}

TEST(cache, raw_bitmap_rows_turn_top_down_in_the_palette_of_the_moment) {
  fresh();
  // Cache 2, slot 7: 2 x 2, 8 bits, rows bottom first (0x03 0x04 below 0x01 0x02).
  EXPECT_EQ(decode("03 0600 0000 00  02 00 02 02 08 0400 0700 03040102"), 19);
  const bitmap* b = bitmap_cache_lookup(2, 7);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->pixels, (bitmap_pixels{0x010101, 0x020202, 0x030303, 0x040404}));
  palette[1] = 0xABCDEF;  // a later palette leaves the cached colours alone
  EXPECT_EQ(b->pixels[0], 0x010101u);
}

// Cached bitmaps at every depth, raw (rows bottom first, padded to 4 bytes when the data
// holds the padding) and compressed: 2-byte pixels are read at the session's depth.
TEST(cache, cached_bitmaps_at_every_depth) {
  const struct {
    const char* name;
    int32_t depth;
    const char* order;  // a cache order for cache 2, slot 7
    int width;
    bitmap_pixels pixels;  // rows top-down
  } cases[] = {
      {"raw 16 bits", 16, "03 0a00 0000 00 02 00 02 02 10 0800 0700 1f00 00f8 e007 ffff", 2,
       {0x00FF00, 0xFFFFFF, 0xFF0000, 0x0000FF}},
      {"raw 16 bits in a 15-bit session", 15, "03 0a00 0000 00 02 00 02 02 10 0800 0700 1f00 007c e003 ff7f", 2,
       {0x00FF00, 0xFFFFFF, 0xFF0000, 0x0000FF}},
      {"raw 15 bits in a 16-bit session", 16, "03 0a00 0000 00 02 00 02 02 0f 0800 0700 1f00 00f8 e007 ffff", 2,
       {0x00FF00, 0xFFFFFF, 0xFF0000, 0x0000FF}},
      {"raw 24 bits, blue green red", 24, "03 0e00 0000 00 02 00 02 02 18 0c00 0700 ff0000 0000ff 123456 00ff00", 2,
       {0x123456, 0x00FF00, 0xFF0000, 0x0000FF}},
      {"raw 24 bits, rows padded to 4 bytes", 24,
       "03 0a00 0000 00 02 00 01 02 18 0800 0700 ff0000 00  0000ff 00", 1, {0x0000FF, 0xFF0000}},
      {"raw 16 bits, 3 wide, rows padded", 16,
       "03 1200 0000 00 02 00 03 02 10 1000 0700 1f00 1f00 1f00 0000  00f8 00f8 00f8 0000", 3,
       {0x0000FF, 0x0000FF, 0x0000FF, 0xFF0000, 0xFF0000, 0xFF0000}},
      {"compressed 16 bits: a colour run", 16,
       "03 0d00 0000 02 02 00 04 01 10 0300 0700 0000 0300 0800 0800 6400f8", 4,
       bitmap_pixels(4, 0x0000FF)},
      {"compressed 24 bits: a colour run", 24,
       "03 0e00 0000 02 02 00 04 01 18 0400 0700 0000 0400 0c00 0c00 64ff0000", 4,
       bitmap_pixels(4, 0xFF0000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    drawing_depth = c.depth;
    decode(c.order);
    const bitmap* b = bitmap_cache_lookup(2, 7);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, c.width);
    EXPECT_EQ(b->pixels, c.pixels);
  }
  drawing_depth = 8;
}

// Bitmaps of every pool size and past it, stored, half of them replaced (their blocks go
// back and are taken again), across a clear: each keeps exactly its own pixels.
TEST(cache, pooled_bitmaps_keep_their_own_pixels) {
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {16, 16}, {17, 16}, {32, 32}, {33, 32}, {64, 64}, {65, 64}, {255, 100}};
  auto make = [](int width, int height, uint8_t seed) {
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < indices.size(); i++) indices[i] = static_cast<uint8_t>(seed + i * 7);
    auto b = std::make_unique<bitmap>();
    EXPECT_EQ(make_cached_bitmap(width, height, indices.data(), b.get()), 1);
    return b;
  };
  auto intact = [](const bitmap* b, uint8_t seed) {
    for (size_t i = 0; i < b->pixels.size(); i++)
      if (b->pixels[i] != palette[static_cast<uint8_t>(seed + i * 7)]) return false;
    return b->pixels.size() == static_cast<size_t>(b->width) * b->height;
  };
  for (int round = 0; round < 2; round++) {
    fresh();
    for (unsigned copy = 0; copy < 40; copy++)
      for (unsigned k = 0; k < std::size(sizes); k++)
        bitmap_cache_store(1, copy * 10 + k, make(sizes[k].width, sizes[k].height, uint8_t(copy + k)));
    for (unsigned copy = 0; copy < 40; copy += 2)
      for (unsigned k = 0; k < std::size(sizes); k++)
        bitmap_cache_store(1, copy * 10 + k, make(sizes[k].width, sizes[k].height, uint8_t(copy + k + 100)));
    for (unsigned copy = 0; copy < 40; copy++)
      for (unsigned k = 0; k < std::size(sizes); k++) {
        const bitmap* b = bitmap_cache_lookup(1, copy * 10 + k);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(intact(b, uint8_t(copy + k + (copy % 2 ? 0 : 100)))) << round << " " << copy << " " << k;
      }
  }
}

struct secondary_case {
  const char* name;
  const char* bytes;
  uint16_t count;
  long consumed;
  bool stored;  // a bitmap at cache 0, slot 1 afterwards (one was there before)
  int marks;    // drawings of the opaque rects that follow
};

// Each begins with a bitmap at cache 0 slot 1; "then" orders are an opaque rect.
const secondary_case secondary_cases[] = {
    {"raw bitmap for cache 3 consumes its length, stores nothing", "03 0600 0000 00 03 00 02 02 08 0400 0100 01020304 090a0f 0000 0000 0100 0100", 2, 30, true, 1},
    {"raw bitmap with less data than its rows: slot unchanged", "03 0500 0000 00 00 00 02 02 08 0300 0100 010203 090a0f 0000 0000 0100 0100", 2, 29, true, 1},
    {"raw bitmap whose declared end lies past the packet", "03 0600 0000 00 00 00 02 02 08 0400 0100 010203", 2, 18, true, 0},
    {"raw bitmap of 32 bits a pixel is not cached", "03 1200 0000 00 00 00 02 02 20 1000 0100 000102030405060708090a0b0c0d0e0f", 1, 31, true, 0},
    {"raw bitmap 0 x 0 empties the slot", "03 0200 0000 00 00 00 00 00 08 0000 0100", 1, 15, false, 0},
    {"unknown secondary type 5 is skipped by its length", "03 0000 0000 05 01020304050607 090a0f 0000 0000 0100 0100", 2, 24, true, 1},
    {"compressed bitmap: 16 x 1 background run", "03 0b00 0000 02 00 00 10 01 08 0100 0100 0000 0100 1000 1000 10", 1, 24, true, 0},
    {"compressed bitmap that does not decode: slot unchanged", "03 0b00 0000 02 00 00 10 01 08 0100 0100 0000 0100 1000 1000 11", 1, 24, true, 0},
};

TEST(cache, secondary_orders) {
  for (const secondary_case& c : secondary_cases) {
    SCOPED_TRACE(c.name);
    fresh();
    bitmap_cache_store(0, 1, one_pixel(0x424242));
    EXPECT_EQ(decode(c.bytes, c.count), c.consumed);
    const bitmap* b = bitmap_cache_lookup(0, 1);
    EXPECT_EQ(b != nullptr, c.stored);
    EXPECT_EQ(static_cast<int>(recorded_invalidations().size()), c.marks);
  }
}

TEST(cache, compressed_bitmap_replaces_the_slot) {
  fresh();
  bitmap_cache_store(0, 1, one_pixel(0x424242));
  palette[0] = 0x0000AA;
  decode("03 0b00 0000 02 00 00 10 01 08 0100 0100 0000 0100 1000 1000 10");
  const bitmap* b = bitmap_cache_lookup(0, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->width, 16);
  EXPECT_EQ(b->pixels, bitmap_pixels(16, 0x0000AA));
  // The published sample leaves out the compression header (a later version's option):
  // the header would run past the body, so nothing is stored.
  EXPECT_EQ(decode("03030000040200001001080100000010"), 16);
  EXPECT_EQ(bitmap_cache_lookup(0, 0), nullptr);
}

// The published glyph cache sample: font 7, glyphs '1', '2', '3', then six bytes this
// version does not read, skipped by the order length.
TEST(cache, glyph_sample) {
  fresh();
  EXPECT_EQ(decode("033700100003070331000000f8ff05000800c0c0c0c0c0c0c0f832000000faff060008007ccccccccc7c0c78"
                   "33000000f8ff070008007cc6c6c6c6c6c67c4c0067004f00"),
            68);
  const glyph* two = glyph_lookup(7, 0x32);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->offset, 0);
  EXPECT_EQ(two->baseline, -6);
  EXPECT_EQ(two->width, 6);
  EXPECT_EQ(two->height, 8);
  EXPECT_EQ(two->mask, hex("7ccccccccc7c0c78"));
  ASSERT_NE(glyph_lookup(7, 0x33), nullptr);
  EXPECT_EQ(glyph_lookup(7, 0x33)->mask, hex("7cc6c6c6c6c6c67c"));
}

TEST(cache, glyph_masks_padded_and_cut_short) {
  fresh();
  // 9 x 3: 6 mask bytes padded to 8; the glyph after it is read from the right place.
  decode("03 1b00 0000 03 02 02  4100 0000 0000 0900 0300 ff80 ff80 ff80 eeee"
         "4200 0100 fdff 0100 0100 80000000");
  ASSERT_NE(glyph_lookup(2, 0x41), nullptr);
  EXPECT_EQ(glyph_lookup(2, 0x41)->mask, hex("ff80ff80ff80"));
  const glyph* b = glyph_lookup(2, 0x42);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->offset, 1);
  EXPECT_EQ(b->baseline, -3);
  EXPECT_EQ(b->mask, hex("80"));

  // Zero glyphs change nothing; a mask cut short by the order's length is not stored.
  EXPECT_EQ(decode("03 0000 0000 03 02 00 0000000000"), 13);
  EXPECT_NE(glyph_lookup(2, 0x41), nullptr);
  EXPECT_EQ(decode("03 0700 0000 03 02 01 4300 0000 0000 0800 0400 ffff"), 20);
  EXPECT_EQ(glyph_lookup(2, 0x43), nullptr);
}

TEST(cache, colour_table) {
  fresh();
  std::string entries;
  for (int n = 0; n < 256; n++) {
    char e[9];
    snprintf(e, sizeof e, "%02x%02x%02x00", n, 255 - n, n / 2);  // blue, green, red
    entries += e;
  }
  EXPECT_EQ(decode("03 fc03 0000 01 00 0001" + entries), 1033);
  EXPECT_EQ(palette[0], 0x00FF00u);
  EXPECT_EQ(palette[200], 0xC83764u);  // red 100, green 55, blue 200

  // 300 entries change nothing; nor does a table whose entries run past its body.
  std::string more = entries + entries.substr(0, 44 * 8);
  EXPECT_EQ(decode("03 ac04 0000 01 00 2c01" + more), 1209);
  EXPECT_EQ(palette[0], 0x00FF00u);
  EXPECT_EQ(decode("03 0300 0000 01 00 0001 00000000 000000"), 16);
  EXPECT_EQ(palette[0], 0x00FF00u);
}

TEST(cache, colour_table_sample) {
  fresh();
  std::string sample =
      "03fc0300000100000100000000000080000080000000808000800000008000800080800000c0c0c000c0dcc000f0caa600";
  for (int n = 10; n < 256; n++) sample += "01020300";
  EXPECT_EQ(decode(sample), 1033);
  EXPECT_EQ(palette[1], 0x000080u);  // blue 00, green 00, red 80
  EXPECT_EQ(palette[2], 0x008000u);
  EXPECT_EQ(palette[4], 0x800000u);
  EXPECT_EQ(palette[8], 0xC0DCC0u);
  EXPECT_EQ(palette[9], 0xF0CAA6u);  // blue f0, green ca, red a6
  EXPECT_EQ(palette[255], 0x010203u);
}

// A compressed bitmap cache order of width x height 8-bit pixels with no data (it decodes to
// zeros): 23 bytes, as a flood would send them.
std::vector<uint8_t> empty_bitmap_order(uint8_t cache_id, uint16_t index, uint8_t width, uint8_t height) {
  std::vector<uint8_t> order = hex("03 0a00 0000 02 00 00 00 00 08 0000 0000 0000 0000 0000 0000");
  order[6] = cache_id, order[8] = width, order[9] = height;
  order[13] = static_cast<uint8_t>(index), order[14] = static_cast<uint8_t>(index >> 8);
  return order;
}

TEST(cache, empty_bitmap_order_is_23_bytes) {
  EXPECT_EQ(empty_bitmap_order(2, 0x7FFF, 255, 254),
            hex("03 0a00 0000 02 02 00 ff fe 08 0000 ff7f 0000 0000 0000 0000"));
}

TEST(cache, a_flood_of_bitmap_orders_holds_a_bounded_number_of_pixels) {
  fresh();
  bitmap_cache_store(1, 7, one_pixel(0x424242));
  // Every slot of every cache, 255 x 255 each: 176 KB of orders asking for 1.9 GB.
  std::vector<uint8_t> flood;
  for (uint8_t id = 0; id < BITMAP_CACHE_COUNT; id++)
    for (unsigned index = 0; index <= BITMAP_CACHE_SLOTS; index++) {
      std::vector<uint8_t> order =
          empty_bitmap_order(id, static_cast<uint16_t>(index == BITMAP_CACHE_SLOTS ? BITMAP_WAITING_SLOT : index), 255, 255);
      flood.insert(flood.end(), order.begin(), order.end());
    }
  ASSERT_EQ(flood.size(), 3u * 2561 * 23);
  uint64_t before = converted_pixels;
  stream s = stream_over(flood);
  decode_orders(s, 3 * 2561);
  EXPECT_EQ(s.cursor, s.end);
  EXPECT_LE(bitmap_cache_pixels(), BITMAP_CACHE_PIXEL_LIMIT);
  EXPECT_GT(bitmap_cache_pixels(), BITMAP_CACHE_PIXEL_LIMIT - 255 * 255);
  EXPECT_LE(converted_pixels - before, BITMAP_CACHE_PIXEL_LIMIT);  // orders not kept are not decoded
  // An order past the bound leaves its slot as it was; a smaller bitmap still replaces one.
  ASSERT_NE(bitmap_cache_lookup(1, 7), nullptr);
  EXPECT_EQ(bitmap_cache_lookup(1, 7)->pixels, bitmap_pixels{0x424242});
  std::vector<uint8_t> smaller = empty_bitmap_order(0, 0, 16, 16);
  stream t = stream_over(smaller);
  decode_orders(t, 1);
  ASSERT_NE(bitmap_cache_lookup(0, 0), nullptr);
  EXPECT_EQ(bitmap_cache_lookup(0, 0)->width, 16);
  bitmap_cache_store(0, 1, nullptr);
  EXPECT_LE(bitmap_cache_pixels(), BITMAP_CACHE_PIXEL_LIMIT - 2 * 255 * 255);
  clear_caches();
  EXPECT_EQ(bitmap_cache_pixels(), 0u);
}

TEST(cache, a_flood_of_glyph_orders_holds_a_bounded_number_of_mask_bytes) {
  fresh();
  glyph_store(11, 65, 0, 0, 8, 1, hex("ff").data());
  // Every glyph of every font with a 2,048-byte mask (128 x 128): 6 MB of masks asked for.
  std::vector<uint8_t> mask(2048, 0xA5);
  for (unsigned font = 0; font < GLYPH_FONTS; font++)
    for (unsigned c = 0; c < GLYPH_CHARACTERS; c++) glyph_store(font, c, 0, 0, 128, 128, mask.data());
  EXPECT_LE(glyph_cache_bytes(), GLYPH_CACHE_BYTE_LIMIT);
  EXPECT_GT(glyph_cache_bytes(), GLYPH_CACHE_BYTE_LIMIT - 2048);
  ASSERT_NE(glyph_lookup(11, 65), nullptr);
  EXPECT_EQ(glyph_lookup(11, 65)->width, 8);  // the slot keeps its glyph
  // The same through glyph cache orders: one glyph of 128 x 128 each.
  std::vector<uint8_t> order = hex("03 0508 0000 03 0b 01 4200 0000 0000 8000 8000");
  order.insert(order.end(), mask.begin(), mask.end());
  stream s = stream_over(order);
  decode_orders(s, 1);
  EXPECT_EQ(s.cursor, s.end);
  EXPECT_EQ(glyph_lookup(11, 66), nullptr);  // not kept: the cache is full
  EXPECT_LE(glyph_cache_bytes(), GLYPH_CACHE_BYTE_LIMIT);
}

}  // namespace

namespace {

// A glyph is kept up to the largest announced cell, 2,048 mask bytes; a larger one is
// refused and empties its slot, whichever font it is filed in.
TEST(cache, glyphs_over_the_largest_announced_cell_are_refused) {
  struct size_case {
    uint16_t width, height;
    bool kept;
  };
  const size_case cases[] = {
      {128, 128, true},    // 16 bytes a row: 2,048
      {2048, 8, true},     // 256 bytes a row, 8 rows: 2,048
      {8, 2048, true},
      {129, 128, false},   // 17 bytes a row: 2,176
      {8, 2049, false},
      {255, 255, false},   // 8,160
  };
  std::vector<uint8_t> rows(32 * 2049, 0xFF);
  for (unsigned font : {0u, 9u, 11u})
    for (const size_case& c : cases) {
      SCOPED_TRACE(std::to_string(font) + ": " + std::to_string(c.width) + " x " + std::to_string(c.height));
      fresh();
      glyph_store(font, 7, 0, 0, 2, 1, hex("c0").data());
      glyph_store(font, 7, 0, 0, c.width, c.height, rows.data());
      const glyph* g = glyph_lookup(font, 7);
      EXPECT_EQ(g != nullptr, c.kept);
      if (g) {
        EXPECT_EQ(g->width, c.width);
      }
      EXPECT_EQ(glyph_cache_bytes(), c.kept ? size_t((c.width + 7) / 8) * c.height : 0u);
    }
}

// Through a glyph cache order: a 255 x 255 glyph is passed over by its padded length and
// the 1 x 1 glyph after it is kept.
TEST(cache, a_refused_glyph_in_an_order_leaves_the_next_one) {
  fresh();
  std::vector<uint8_t> order = hex("03 f31f 0000 03 09 02 4100 0000 0000 ff00 ff00");
  order.insert(order.end(), 8160, 0xFF);
  std::vector<uint8_t> small = hex("4200 0000 0000 0100 0100 80000000");
  order.insert(order.end(), small.begin(), small.end());
  stream s = stream_over(order);
  decode_orders(s, 1);
  EXPECT_EQ(s.cursor, s.end);
  EXPECT_EQ(glyph_lookup(9, 0x41), nullptr);
  ASSERT_NE(glyph_lookup(9, 0x42), nullptr);
  EXPECT_EQ(glyph_lookup(9, 0x42)->mask, hex("80"));
}

}  // namespace
