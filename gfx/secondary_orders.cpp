// SPDX-License-Identifier: Apache-2.0
// The secondary (cache) orders: raw and compressed bitmaps, the colour table and glyphs.
// Each body is read from a stream that ends at the order's declared end, so no body reads
// into the next order; an order whose declared end lies past the data is dropped whole.
#include <cstring>
#include <iterator>
#include <vector>

#include "gfx/cache.h"
#include "gfx/decompress.h"

namespace {

struct bitmap_header {
  uint8_t cache_id, width, height, bytes_per_pixel;
  uint16_t data_length, cache_index;
};

bitmap_header read_bitmap_header(stream& s) {
  bitmap_header h{};
  h.cache_id = in_u8(s);
  in_skip(s, 1);
  h.width = in_u8(s);
  h.height = in_u8(s);
  h.bytes_per_pixel = static_cast<uint8_t>((in_u8(s) + 7) / 8);
  h.data_length = in_u16_le(s);
  h.cache_index = in_u16_le(s);
  return h;
}

// The rows are converted straight from the order: the wire sends the bottom row first,
// each row padded to 4 bytes when the data is that long (it is the same for the widths of
// 4 pixels servers send).
void raw_bitmap(stream& s) {
  bitmap_header h = read_bitmap_header(s);
  pixel_layout layout;
  if (!cached_pixel_layout(h.bytes_per_pixel, &layout)) return;
  size_t row = static_cast<size_t>(h.width) * h.bytes_per_pixel;
  size_t padded = (row + 3) & ~size_t{3};
  if (size_t{h.data_length} >= padded * h.height) row = padded;
  size_t size = row * h.height;
  const uint8_t* data = size <= h.data_length ? in_view(s, size) : nullptr;
  if (s.error || !data) return;
  if (!bitmap_cache_takes(h.cache_id, h.cache_index, size_t{h.width} * h.height)) return;  // would not be kept
  auto b = std::make_unique<bitmap>();
  const uint8_t* top_row = h.height ? data + (h.height - 1) * row : data;
  if (!make_cached_bitmap_rows(h.width, h.height, top_row, -static_cast<ptrdiff_t>(row), b.get(), layout))
    b.reset();
  bitmap_cache_store(h.cache_id, h.cache_index, std::move(b));
}

void compressed_bitmap(stream& s) {
  bitmap_header h = read_bitmap_header(s);
  in_skip(s, 2);
  uint16_t compressed_size = in_u16_le(s);
  in_skip(s, 4);
  const uint8_t* data = in_view(s, compressed_size);
  pixel_layout layout;
  if (s.error || !data || !cached_pixel_layout(h.bytes_per_pixel, &layout)) return;
  if (!bitmap_cache_takes(h.cache_id, h.cache_index, size_t{h.width} * h.height)) return;  // would not be kept
  size_t row = static_cast<size_t>(h.width) * h.bytes_per_pixel;
  std::vector<uint8_t> image(row * h.height);
  if (!bitmap_decompress(image.data(), h.width, h.height, data, compressed_size, h.bytes_per_pixel)) return;
  auto b = std::make_unique<bitmap>();
  if (make_cached_bitmap_rows(h.width, h.height, image.data(), static_cast<ptrdiff_t>(row), b.get(), layout))
    bitmap_cache_store(h.cache_id, h.cache_index, std::move(b));
}

void colour_table(stream& s) {
  in_skip(s, 1);
  uint16_t count = in_u16_le(s);
  const uint8_t* entries = in_view(s, static_cast<size_t>(count) * 4);
  if (s.error || !entries) return;
  std::vector<uint8_t> records(static_cast<size_t>(count) * 4);
  for (size_t n = 0; n < count; n++) {  // wire blue, green, red, pad -> pad, red, green, blue
    records[n * 4 + 1] = entries[n * 4 + 2];
    records[n * 4 + 2] = entries[n * 4 + 1];
    records[n * 4 + 3] = entries[n * 4];
  }
  set_palette_entries(records.data(), count);
}

void glyphs(stream& s) {
  uint8_t font = in_u8(s);
  uint8_t count = in_u8(s);
  for (int n = 0; n < count && !s.error; n++) {
    uint16_t character = in_u16_le(s);
    int16_t offset = static_cast<int16_t>(in_u16_le(s));
    int16_t baseline = static_cast<int16_t>(in_u16_le(s));
    uint16_t width = in_u16_le(s);
    uint16_t height = in_u16_le(s);
    size_t size = static_cast<size_t>((width + 7) / 8) * height;
    const uint8_t* rows = in_view(s, (size + 3) & ~size_t{3});
    if (s.error || !rows) return;  // a mask cut short is not stored, nor anything after it
    glyph_store(font, character, offset, baseline, width, height, rows);
  }
}

using body_handler = void (*)(stream&);
constexpr body_handler body_handlers[] = {raw_bitmap, colour_table, compressed_bitmap, glyphs};

}  // namespace

void decode_secondary_order(stream& s) {
  uint16_t length = in_u16_le(s);
  in_skip(s, 2);
  uint8_t type = in_u8(s);
  if (s.error) return;
  size_t body_size = static_cast<size_t>(length) + 7;
  if (in_remaining(s) < body_size) {  // cut short: the whole order is dropped
    s.cursor = s.end;
    s.error = true;
    return;
  }
  stream body = s;
  body.end = s.cursor + body_size;
  s.cursor = body.end;
  if (type < std::size(body_handlers)) body_handlers[type](body);
}
