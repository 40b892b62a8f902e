// Storage of the bitmap, glyph and fragment caches: fixed arrays of slots made once,
// each slot owning what was stored in it.
#include "gfx/cache.h"

#include <cstring>

namespace {

// Slots 0..2559 and, after them, the waiting slot 32767 of each cache.
std::unique_ptr<bitmap> bitmap_slots[BITMAP_CACHE_COUNT][BITMAP_CACHE_SLOTS + 1];
std::unique_ptr<glyph> glyph_slots[GLYPH_FONTS][GLYPH_CHARACTERS];

struct fragment {
  bool present = false;
  std::vector<uint8_t> bytes;
};
fragment fragment_slots[FRAGMENT_COUNT];

std::unique_ptr<bitmap>* bitmap_slot(unsigned cache_id, unsigned index) {
  if (cache_id >= BITMAP_CACHE_COUNT) return nullptr;
  if (index == BITMAP_WAITING_SLOT) return &bitmap_slots[cache_id][BITMAP_CACHE_SLOTS];
  if (index >= BITMAP_CACHE_SLOTS) return nullptr;
  return &bitmap_slots[cache_id][index];
}

}  // namespace

void clear_caches() {
  for (auto& cache : bitmap_slots)
    for (auto& slot : cache) slot.reset();
  for (auto& font : glyph_slots)
    for (auto& slot : font) slot.reset();
  for (auto& f : fragment_slots) f = fragment{};
}

const bitmap* bitmap_cache_lookup(unsigned cache_id, unsigned index) {
  std::unique_ptr<bitmap>* slot = bitmap_slot(cache_id, index);
  return slot ? slot->get() : nullptr;
}

void bitmap_cache_store(unsigned cache_id, unsigned index, std::unique_ptr<bitmap> b) {
  std::unique_ptr<bitmap>* slot = bitmap_slot(cache_id, index);
  if (slot) *slot = std::move(b);
}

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
  auto g = std::make_unique<glyph>();
  if (!make_glyph_bitmap(width, height, rows, g->mask)) {
    slot.reset();
    return;
  }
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
}
