// The glyph index string walk: glyph entries, fragment definitions and fragment replays.
#include "gfx/glyph_text.h"

#include <algorithm>

#include "gfx/cache.h"
#include "gfx/surface.h"

namespace {

constexpr uint8_t DEFINE_FRAGMENT = 0xFF;
constexpr uint8_t USE_FRAGMENT = 0xFE;

struct text_walk {
  uint8_t font, flags;
  int x, y;
  uint32_t colour;
  int left, top, right, bottom;  // the area drawn so far, from the starting pen position
};

using pixels4 = uint32_t __attribute__((vector_size(16)));

// The eight pixel masks of each mask byte (all ones where the bit is set), so a byte of a
// glyph is drawn with a few word-wide operations instead of eight bit tests and branches.
struct byte_masks {
  uint32_t lanes[256][8];
};

constexpr byte_masks make_byte_masks() {
  byte_masks m{};
  for (int b = 0; b < 256; b++)
    for (int i = 0; i < 8; i++) m.lanes[b][i] = b & (0x80 >> i) ? 0xFFFFFFFFu : 0;
  return m;
}

constexpr byte_masks masks = make_byte_masks();

inline void draw_byte(uint32_t* d, uint8_t byte, pixels4 colour) {
  for (int half = 0; half < 8; half += 4) {
    pixels4 select, v;
    __builtin_memcpy(&select, masks.lanes[byte] + half, sizeof select);
    __builtin_memcpy(&v, d + half, sizeof v);
    v ^= (v ^ colour) & select;
    __builtin_memcpy(d + half, &v, sizeof v);
  }
}

// Sets the glyph's 1 pixels to the colour; 0 pixels keep the destination.
void draw_mask(const glyph& g, int gx, int gy, uint32_t colour) {
  if (!surfaces_exist()) return;
  clip_rect w = writable_rect(gx, gy, g.width, g.height);
  if (w.right <= w.left) return;
  size_t stride = (g.width + 7) / 8, image_width = back_buffer.width;
  int first = w.left - gx, last = w.right - gx;  // the glyph columns inside
  pixels4 colours = pixels4{} + colour;
  int whole_first = (first + 7) & ~7, whole_last = std::max(last & ~7, whole_first);
  // Pointers taken once: the pixel stores could otherwise alias back_buffer's fields.
  const uint8_t* bits = g.mask.data() + static_cast<size_t>(w.top - gy) * stride;
  uint32_t* d = back_buffer.row(w.top) + w.left - first;  // d[c]: glyph column c
  for (int py = w.top; py < w.bottom; py++, bits += stride, d += image_width) {
    auto one = [&](int c) {
      if (bits[c >> 3] & (0x80 >> (c & 7))) d[c] = colour;
    };
    for (int c = first; c < std::min(whole_first, last); c++) one(c);
    for (int c = whole_first; c < whole_last; c += 8)
      if (uint8_t byte = bits[c >> 3]) draw_byte(d + c, byte, colours);
    for (int c = std::max(whole_last, first); c < last; c++) one(c);
  }
}

// One glyph entry at bytes[i]; the index after it, or -1 when its delta lies past n.
int glyph_step(text_walk& w, const uint8_t* bytes, int n, int i) {
  const glyph* g = glyph_lookup(w.font, bytes[i]);
  int next = i + 1;
  if (!(w.flags & TEXT_IMPLICIT_ADVANCE)) {
    if (next >= n) return -1;
    int delta = bytes[next++];
    if (delta & 0x80) {  // an unsigned 16-bit delta follows: always a forward step
      if (next + 1 >= n) return -1;
      delta = bytes[next] | bytes[next + 1] << 8;
      next += 2;
    }
    (w.flags & TEXT_VERTICAL ? w.y : w.x) += delta;
  }
  if (!g) return next;
  int gx = w.x + g->offset, gy = w.y + g->baseline;
  draw_mask(*g, gx, gy, w.colour);
  w.left = std::min(w.left, gx), w.top = std::min(w.top, gy);
  w.right = std::max(w.right, gx + g->width), w.bottom = std::max(w.bottom, gy + g->height);
  if (w.flags & TEXT_IMPLICIT_ADVANCE) w.x += g->width;  // along x, vertical or not
  return next;
}

// Replays a stored fragment; delta is the byte after the marker's number, when present.
void use_fragment(text_walk& w, uint8_t index, const uint8_t* delta) {
  const uint8_t* bytes = nullptr;
  int n = 0;
  if (!fragment_lookup(index, &bytes, &n)) return;
  if (delta && n >= 2 && bytes[1] == 0 && !(w.flags & TEXT_IMPLICIT_ADVANCE))
    (w.flags & TEXT_VERTICAL ? w.y : w.x) += *delta;
  for (int i = 0; i < n && i >= 0;) i = glyph_step(w, bytes, n, i);
}

void fill_background(uint8_t opaque_mode, text_rect background, text_rect box, uint32_t fill) {
  if (box.width > 1)
    fill_rect(box.left, box.top, box.width, box.height, fill);
  else if (opaque_mode == 1)
    fill_rect(background.left, background.top, background.width, background.height, fill);
}

}  // namespace

void draw_glyph_text(uint8_t font, uint8_t flags, uint8_t opaque_mode, int x, int y,
                     text_rect background, text_rect box, uint32_t fill_colour,
                     uint32_t text_colour, const uint8_t* text, uint8_t length) {
  text_walk w{font, flags, x, y, resolve_colour(text_colour), x, y, x, y};
  fill_background(opaque_mode, background, box, fill_colour);
  const uint8_t* segment = text;
  int remaining = length;
  int i = 0;
  while (i < remaining) {
    int skip;  // the marker ends the segment: the next one starts skip bytes on
    if (segment[i] == DEFINE_FRAGMENT) {
      if (i + 2 >= remaining || segment[i + 2] > remaining) break;
      fragment_store(segment[i + 1], segment, segment[i + 2]);
      skip = i + 3;
    } else if (segment[i] == USE_FRAGMENT) {
      if (i + 1 >= remaining) break;
      bool has_delta = i + 2 < remaining;
      use_fragment(w, segment[i + 1], has_delta ? segment + i + 2 : nullptr);
      skip = i + (has_delta ? 3 : 2);
    } else {
      i = glyph_step(w, segment, remaining, i);
      if (i < 0) break;
      continue;
    }
    segment += skip;
    remaining -= skip;
    i = 0;
  }
  mark_changed(w.left, w.top, w.right, w.bottom);
}
