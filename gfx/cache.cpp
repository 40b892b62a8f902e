// SPDX-License-Identifier: Apache-2.0
// Storage of the bitmap, glyph and fragment caches: fixed arrays of slots made once,
// each slot owning what was stored in it.
#include "gfx/cache.h"

#include <cstring>
#include <iterator>
#include <new>

namespace {

// Slots 0..2559 and, after them, the waiting slot 32767 of each cache.
std::unique_ptr<bitmap> bitmap_slots[BITMAP_CACHE_COUNT][BITMAP_CACHE_SLOTS + 1];
std::unique_ptr<glyph> glyph_slots[GLYPH_FONTS][GLYPH_CHARACTERS];

struct fragment {
  bool present = false;
  std::vector<uint8_t> bytes;
};
fragment fragment_slots[FRAGMENT_COUNT];

size_t bitmap_pixels_held = 0;
size_t glyph_bytes_held = 0;
// Whether any slot may hold something since the last clear. Clearing slots that were never
// written would make every page of the arrays (about 90 KB) at start-up for nothing.
bool stored_since_clear = false;

size_t pixels_of(const std::unique_ptr<bitmap>& b) { return b ? b->pixels.size() : 0; }
size_t bytes_of(const std::unique_ptr<glyph>& g) { return g ? g->mask.size() : 0; }

// Whether replacing held by taking gives a total within limit.
bool within(size_t total, size_t held, size_t taking, size_t limit) {
  return taking <= limit && total - held <= limit - taking;
}

std::unique_ptr<bitmap>* bitmap_slot(unsigned cache_id, unsigned index) {
  if (cache_id >= BITMAP_CACHE_COUNT) return nullptr;
  if (index == BITMAP_WAITING_SLOT) return &bitmap_slots[cache_id][BITMAP_CACHE_SLOTS];
  if (index >= BITMAP_CACHE_SLOTS) return nullptr;
  return &bitmap_slots[cache_id][index];
}

// The bitmap pool: blocks of the three caches' cell sizes (256, 1024 and 4096 pixels),
// carved from slabs made as they are needed; a freed block goes back to its size's list for
// the next bitmap of that size. Larger bitmaps, and any once the slabs reach their bound,
// come from the heap. The slabs go when no block is in use (a clear of the caches).
constexpr size_t BLOCK_BYTES[] = {256 * 4, 1024 * 4, 4096 * 4};
constexpr size_t SLAB_BYTES = 256 * 1024;
constexpr size_t SLABS_LIMIT = 64;  // 16 MB

struct free_block {
  free_block* next;
};

struct bitmap_pool_record {
  free_block* free[std::size(BLOCK_BYTES)] = {};
  std::vector<std::unique_ptr<uint8_t[]>> slabs;
  size_t slab_used = SLAB_BYTES;  // of the newest slab
  size_t blocks_out = 0;
};
// Never destroyed: bitmaps of other files' static objects may be freed after this file's.
bitmap_pool_record& pool = *new bitmap_pool_record;

int size_class(size_t bytes) {
  for (size_t c = 0; c < std::size(BLOCK_BYTES); c++)
    if (bytes <= BLOCK_BYTES[c]) return static_cast<int>(c);
  return -1;
}

// A new block of class c from the newest slab (a new one when it is used up); null at the bound.
void* carve(int c) {
  if (pool.slab_used + BLOCK_BYTES[c] > SLAB_BYTES) {
    if (pool.slabs.size() == SLABS_LIMIT) return nullptr;
    pool.slabs.emplace_back(new uint8_t[SLAB_BYTES]);  // not zero-filled
    pool.slab_used = 0;
  }
  void* block = pool.slabs.back().get() + pool.slab_used;
  pool.slab_used += BLOCK_BYTES[c];
  return block;
}

// Whether the block lies in one of the slabs (blocks of a class past the bound do not).
bool from_slab(const void* block) {
  auto* p = static_cast<const uint8_t*>(block);
  for (const auto& slab : pool.slabs)
    if (p >= slab.get() && p < slab.get() + SLAB_BYTES) return true;
  return false;
}

void release_slabs_if_unused() {
  if (pool.blocks_out != 0 || pool.slabs.empty()) return;
  for (free_block*& f : pool.free) f = nullptr;
  pool.slabs.clear();
  pool.slab_used = SLAB_BYTES;
}

}  // namespace

void* bitmap_pool_take(size_t bytes) {
  int c = size_class(bytes);
  void* block = nullptr;
  if (c >= 0 && pool.free[c]) {
    block = pool.free[c];
    pool.free[c] = pool.free[c]->next;
  } else if (c >= 0) {
    block = carve(c);
  }
  if (!block) return ::operator new(bytes);
  pool.blocks_out++;
  return block;
}

void bitmap_pool_give(void* block, size_t bytes) {
  int c = size_class(bytes);
  if (c < 0 || !from_slab(block)) {
    ::operator delete(block);
    return;
  }
  pool.free[c] = new (block) free_block{pool.free[c]};
  pool.blocks_out--;
}

void clear_caches() {
  if (!stored_since_clear) return;
  stored_since_clear = false;
  for (auto& cache : bitmap_slots)
    for (auto& slot : cache) slot.reset();
  for (auto& font : glyph_slots)
    for (auto& slot : font) slot.reset();
  for (auto& f : fragment_slots) f = fragment{};
  bitmap_pixels_held = glyph_bytes_held = 0;
  release_slabs_if_unused();
}

const bitmap* bitmap_cache_lookup(unsigned cache_id, unsigned index) {
  std::unique_ptr<bitmap>* slot = bitmap_slot(cache_id, index);
  return slot ? slot->get() : nullptr;
}

void bitmap_cache_store(unsigned cache_id, unsigned index, std::unique_ptr<bitmap> b) {
  std::unique_ptr<bitmap>* slot = bitmap_slot(cache_id, index);
  if (!slot || !within(bitmap_pixels_held, pixels_of(*slot), pixels_of(b), BITMAP_CACHE_PIXEL_LIMIT)) return;
  bitmap_pixels_held = bitmap_pixels_held - pixels_of(*slot) + pixels_of(b);
  *slot = std::move(b);
  stored_since_clear = true;
}

int bitmap_cache_takes(unsigned cache_id, unsigned index, size_t pixels) {
  std::unique_ptr<bitmap>* slot = bitmap_slot(cache_id, index);
  return slot && within(bitmap_pixels_held, pixels_of(*slot), pixels, BITMAP_CACHE_PIXEL_LIMIT);
}

size_t bitmap_cache_pixels() { return bitmap_pixels_held; }

size_t glyph_cache_bytes() { return glyph_bytes_held; }

const glyph* glyph_lookup(unsigned font, unsigned character) {
  if (font >= GLYPH_FONTS || character >= GLYPH_CHARACTERS) return nullptr;
  return glyph_slots[font][character].get();
}

int make_glyph_bitmap(int width, int height, const uint8_t* rows, std::vector<uint8_t>& mask) {
  if (width <= 0 || height <= 0 || !rows) return 0;
  size_t size = static_cast<size_t>((width + 7) / 8) * static_cast<size_t>(height);
  mask.assign(rows, rows + size);
  return 1;
}

void glyph_store(unsigned font, unsigned character, int16_t offset, int16_t baseline,
                 uint16_t width, uint16_t height, const uint8_t* rows) {
  if (font >= GLYPH_FONTS || character >= GLYPH_CHARACTERS) return;
  std::unique_ptr<glyph>& slot = glyph_slots[font][character];
  size_t size = static_cast<size_t>((width + 7) / 8) * height;
  if (!within(glyph_bytes_held, bytes_of(slot), size, GLYPH_CACHE_BYTE_LIMIT)) return;
  stored_since_clear = true;
  auto g = std::make_unique<glyph>();
  glyph_bytes_held -= bytes_of(slot);
  if (size > GLYPH_MASK_LIMIT || !make_glyph_bitmap(width, height, rows, g->mask)) {
    slot.reset();
    return;
  }
  glyph_bytes_held += bytes_of(g);
  g->offset = offset;
  g->baseline = baseline;
  g->width = width;
  g->height = height;
  slot = std::move(g);
}

int fragment_lookup(unsigned index, const uint8_t** bytes, int* length) {
  if (index >= FRAGMENT_COUNT || !fragment_slots[index].present) return 0;
  *bytes = fragment_slots[index].bytes.data();
  *length = static_cast<int>(fragment_slots[index].bytes.size());
  return 1;
}

void fragment_store(unsigned index, const uint8_t* bytes, int length) {
  if (index >= FRAGMENT_COUNT || length < 0) return;
  fragment& f = fragment_slots[index];
  f.bytes.assign(bytes, bytes + length);
  f.present = true;
  stored_since_clear = true;
}
