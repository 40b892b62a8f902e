// SPDX-License-Identifier: Apache-2.0
// The caches that secondary orders fill and primary orders and glyph text read: cached
// bitmaps, glyphs and glyph-string fragments, plus the secondary order handler.
// UI thread only. Every store and lookup checks its indices against the fixed bounds
// below: an out-of-range store is dropped, an out-of-range lookup finds nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/surface.h"
#include "wire/stream.h"

constexpr unsigned BITMAP_CACHE_COUNT = 3;
constexpr unsigned BITMAP_CACHE_SLOTS = 2560;
constexpr unsigned BITMAP_WAITING_SLOT = 32767;  // one extra slot in every cache
constexpr unsigned GLYPH_FONTS = 12;
constexpr unsigned GLYPH_CHARACTERS = 256;
constexpr unsigned FRAGMENT_COUNT = 256;
// What a peer may make the caches hold, about ten times what the advertised caches need
// (1,533,952 bitmap pixels, 263,152 glyph mask bytes). A store that would pass its bound
// is ignored and the slot keeps what it held.
constexpr size_t BITMAP_CACHE_PIXEL_LIMIT = (size_t{64} << 20) / sizeof(uint32_t);
constexpr size_t GLYPH_CACHE_BYTE_LIMIT = 10 * size_t{263152};
// The most mask bytes a glyph may have: the largest cell the glyph cache capability
// announces, for every font (a glyph filed in a cache of smaller cells is still drawn). A larger glyph is refused (its slot emptied): no glyph of a
// string costs more to draw than a 2,048-byte mask.
constexpr size_t GLYPH_MASK_LIMIT = 2048;

// A cached glyph: mask rows top row first, (width + 7) / 8 bytes each, most significant
// bit leftmost, 1 a pixel of the glyph.
struct glyph {
  int16_t offset = 0;    // pen position to the left edge
  int16_t baseline = 0;  // pen position to the top edge
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<uint8_t> mask;
};

// Empties every cache and frees what the entries hold (program start and exit).
void clear_caches();

// The bitmap at (cache id, index) or null. Index is a slot below 2560 or 32767.
const bitmap* bitmap_cache_lookup(unsigned cache_id, unsigned index);
// Replaces the slot's bitmap (null empties it); out-of-range, or past the bound: b is dropped.
void bitmap_cache_store(unsigned cache_id, unsigned index, std::unique_ptr<bitmap> b);
// 1 when a bitmap of that many pixels would be kept at the slot, so an order that would
// be dropped is not decoded first.
int bitmap_cache_takes(unsigned cache_id, unsigned index, size_t pixels);
// Pixels held by all bitmap caches together, and mask bytes held by the glyph cache.
size_t bitmap_cache_pixels();
size_t glyph_cache_bytes();

// The glyph (font 0..11, character 0..255) or null.
const glyph* glyph_lookup(unsigned font, unsigned character);
// Stores a copy of the mask rows; a mask that make_glyph_bitmap refuses or that is larger
// than GLYPH_MASK_LIMIT empties the slot, one that would pass GLYPH_CACHE_BYTE_LIMIT leaves
// it as it was.
void glyph_store(unsigned font, unsigned character, int16_t offset, int16_t baseline,
                 uint16_t width, uint16_t height, const uint8_t* rows);
// Copies height rows of (width + 7) / 8 bytes into mask. 0 (mask untouched) when the
// glyph has no pixels.
int make_glyph_bitmap(int width, int height, const uint8_t* rows, std::vector<uint8_t>& mask);

// The fragment's bytes and length; 0 when the slot is empty.
int fragment_lookup(unsigned index, const uint8_t** bytes, int* length);
// Keeps a copy of length bytes at index, freeing what was there.
void fragment_store(unsigned index, const uint8_t* bytes, int length);

// Handles one secondary order; the stream is just past its control flags byte and ends
// at the order's declared end. When that end lies past the data, the stream is left at
// its end with error set and nothing that was cut short is stored. Called by decode_orders.
void decode_secondary_order(stream& s);
