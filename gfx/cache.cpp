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

}  // namespace

void clear_caches() {
  if (!stored_since_clear) return;
  stored_since_clear = false;
  for (auto& cache : bitmap_slots)
    for (auto& slot : cache) slot.reset();
  for (auto& font : glyph_slots)
    for (auto& slot : font) slot.reset();
  for (auto& f : fragment_slots) f = fragment{};
  bitmap_pixels_held = glyph_bytes_held = 0;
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
