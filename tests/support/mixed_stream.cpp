// SPDX-License-Identifier: Apache-2.0
#include "tests/support/mixed_stream.h"

#include "gfx/surface.h"

namespace {

constexpr int WIDTH = 80;  // a whole number of patterns: rows continue it in either order
constexpr int MAX_HEIGHT = 150;
// Total 10, type 0x11 (demand active), source 1007, share id 0x086DF2FF.
constexpr uint8_t PATTERN[10] = {0x0A, 0x00, 0x11, 0x00, 0xEF, 0x03, 0xFF, 0xF2, 0x6D, 0x08};
constexpr uint8_t MARK_INDEX = 0xFE;

// Neighbouring indices far apart in colour, the mark's unlike any in the pattern.
server_update spread_palette() {
  byte_vector rgb(768);
  for (int i = 0; i < 256; ++i) {
    rgb[3 * i] = uint8_t(i * 37);
    rgb[3 * i + 1] = uint8_t(255 - i);
    rgb[3 * i + 2] = uint8_t(i * 101);
  }
  return {UPDATE_SLOW_PATH, 2, palette_update_body(rgb), 0};
}

void draw_expected(mixed_stream& m, int left, int top, int width, int height, const byte_vector& rows) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      m.expected[size_t(top + y) * desktop_width + left + x] = rows[size_t(y) * width + x];
}

// Update k: slow path when even, fast path when odd; the pattern starts at phase k.
server_update pattern_bitmap(mixed_stream& m, int k) {
  int height = 1 + k % MAX_HEIGHT;
  int left = (k * 53) % (desktop_width - WIDTH + 1), top = (k * 29) % (desktop_height - height + 1);
  byte_vector rows(size_t(WIDTH) * height);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = PATTERN[(i + size_t(k)) % sizeof PATTERN];
  draw_expected(m, left, top, WIDTH, height, rows);
  byte_vector body = bitmap_update_body(left, top, WIDTH, height, rows);
  m.body_bytes += body.size();
  if (k % 2 == 0) return {UPDATE_SLOW_PATH, 2, std::move(body), 0};
  return {UPDATE_FAST_PATH_ENCRYPTED, 0, fastpath_update(1, body), 0};
}

}  // namespace

mixed_stream make_mixed_stream(size_t body_bytes) {
  mixed_stream m;
  m.expected.assign(size_t(desktop_width) * desktop_height, -1);
  m.updates.push_back(spread_palette());
  for (int k = 0; m.body_bytes < body_bytes; ++k) m.updates.push_back(pattern_bitmap(m, k));
  byte_vector mark(32, MARK_INDEX);
  draw_expected(m, MIXED_MARK_X, MIXED_MARK_Y, 8, 4, mark);
  m.updates.push_back({UPDATE_SLOW_PATH, 2, bitmap_update_body(MIXED_MARK_X, MIXED_MARK_Y, 8, 4, mark), 0});
  return m;
}

size_t mixed_stream_mismatches(const mixed_stream& m) {
  size_t wrong = 0;
  for (int y = 0; y < desktop_height; ++y)
    for (int x = 0; x < desktop_width; ++x) {
      int16_t index = m.expected[size_t(y) * desktop_width + x];
      wrong += index >= 0 && (back_buffer.row(y)[x] & 0xFFFFFF) != (palette[index] & 0xFFFFFF);
    }
  return wrong;
}

bool mixed_stream_mark_drawn() {
  return palette[MARK_INDEX] != 0 &&
         (back_buffer.row(MIXED_MARK_Y)[MIXED_MARK_X] & 0xFFFFFF) == (palette[MARK_INDEX] & 0xFFFFFF);
}
