// SPDX-License-Identifier: Apache-2.0
// The glyph index string walk: glyph entries, fragment definitions and fragment replays.
#include "gfx/glyph_text.h"

#include <algorithm>

#include "gfx/cache.h"
#include "gfx/draw_budget.h"
#include "gfx/surface.h"

namespace {

constexpr uint8_t DEFINE_FRAGMENT = 0xFF;
constexpr uint8_t USE_FRAGMENT = 0xFE;

struct text_walk {
  uint8_t font, flags;
  int x, y;
  uint32_t colour;
  clip_rect area;                // where glyphs may draw: the clip within the image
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

inline pixels4 load4(const uint32_t* p) {
  pixels4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

inline void store4(uint32_t* p, pixels4 v) { __builtin_memcpy(p, &v, sizeof v); }

// d[0..8): the pixels whose bit of byte is set (most significant first) become colour.
// Both halves are loaded before either is stored, so neither is read twice.
inline void draw_byte(uint32_t* d, uint8_t byte, pixels4 colour) {
  const uint32_t* lanes = masks.lanes[byte];
  pixels4 low = load4(d), high = load4(d + 4);
  store4(d, low ^ ((low ^ colour) & load4(lanes)));
  store4(d + 4, high ^ ((high ^ colour) & load4(lanes + 4)));
}

// The same for d[0..n), n below 8: the pixels past n are not touched.
inline void draw_part(uint32_t* d, uint8_t byte, int n, pixels4 colour) {
  const uint32_t* lanes = masks.lanes[byte];
  int i = 0;
  if (n >= 4) {
    pixels4 v = load4(d);
    store4(d, v ^ ((v ^ colour) & load4(lanes)));
    i = 4;
  }
  for (; i < n; i++) d[i] ^= (d[i] ^ colour[0]) & lanes[i];
}

// One mask row from glyph column first on, n columns, into d[0..n). A clipped left edge
// that splits a byte is drawn from that byte shifted; every later byte is whole or the
// row's last.
inline void draw_row(uint32_t* d, const uint8_t* bits, int first, int n, pixels4 colour) {
  bits += first >> 3;
  if (int shift = first & 7) {
    int lead = std::min(8 - shift, n);
    draw_part(d, static_cast<uint8_t>(*bits++ << shift), lead, colour);
    d += lead, n -= lead;
  }
  for (; n >= 8; n -= 8, d += 8, bits++)
    if (*bits) draw_byte(d, *bits, colour);
  if (n > 0 && *bits) draw_part(d, *bits, n, colour);
}

// Calls draw(pixels, mask bits) for each of rows rows, stepping both by their strides.
template <typename Draw>
inline void each_row(uint32_t* d, size_t image_width, const uint8_t* bits, size_t stride, long long rows,
                     Draw draw) {
  // Two rows a step: the loop's own work is a good part of a glyph row's.
#pragma GCC unroll 2
  for (; rows > 0; rows--, bits += stride, d += image_width) draw(d, bits);
}

// Sets the glyph's 1 pixels inside the walk's area to the colour; 0 pixels keep the
// destination. The clip is applied once per glyph as a column span and a row range, and
// a span of one mask byte a row (most glyphs) gets a loop of its own. 0 when the drawing
// credit does not cover the clipped glyph (nothing drawn).
int draw_mask(const text_walk& w, const glyph& g, int gx, int gy) {
  const clip_rect& a = w.area;
  long long gx_end = gx + static_cast<long long>(g.width), gy_end = gy + static_cast<long long>(g.height);
  long long left = std::max<long long>(gx, a.left), right = std::min<long long>(gx_end, a.right);
  long long top = std::max<long long>(gy, a.top), bottom = std::min<long long>(gy_end, a.bottom);
  if (right <= left || bottom <= top) return 1;
  if (!draw_budget_spend((right - left) * (bottom - top) * DRAW_WEIGHT_GLYPH)) return 0;
  size_t stride = (g.width + 7) / 8, image_width = back_buffer.width;
  int first = static_cast<int>(left - gx), n = static_cast<int>(right - left);
  pixels4 colours = pixels4{} + w.colour;
  // Pointers taken once: the pixel stores could otherwise alias back_buffer's fields.
  const uint8_t* bits = g.mask.data() + static_cast<size_t>(top - gy) * stride;
  uint32_t* d = back_buffer.row(static_cast<int>(top)) + left;
  long long rows = bottom - top;
  if (first & 7 || n > 8) {
    each_row(d, image_width, bits, stride, rows,
             [&](uint32_t* p, const uint8_t* b) { draw_row(p, b, first, n, colours); });
    return 1;
  }
  bits += first >> 3;
  if (n == 8)
    each_row(d, image_width, bits, stride, rows, [&](uint32_t* p, const uint8_t* b) {
      if (*b) draw_byte(p, *b, colours);
    });
  else
    each_row(d, image_width, bits, stride, rows, [&](uint32_t* p, const uint8_t* b) {
      if (*b) draw_part(p, *b, n, colours);
    });
  return 1;
}

// One glyph entry at bytes[i]; the index after it, or -1 when its delta lies past n or the
// drawing credit has run out (the walk ends there).
int glyph_step(text_walk& w, const uint8_t* bytes, int n, int i) {
  if (!draw_budget_spend(DRAW_WEIGHT_GLYPH_STEP)) return -1;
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
  if (!draw_mask(w, *g, gx, gy)) return -1;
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
  text_rect r = box.width > 1 ? box : background;
  if (box.width <= 1 && opaque_mode != 1) return;
  if (draw_budget_spend(draw_area(r.left, r.top, r.width, r.height) * DRAW_WEIGHT_FILL))
    fill_rect(r.left, r.top, r.width, r.height, fill);
}

}  // namespace

void draw_glyph_text(uint8_t font, uint8_t flags, uint8_t opaque_mode, int x, int y,
                     text_rect background, text_rect box, uint32_t fill_colour,
                     uint32_t text_colour, const uint8_t* text, uint8_t length) {
  // The clip within the image (empty without an image), taken once for every glyph.
  clip_rect area = writable_rect(0, 0, desktop_width, desktop_height);
  text_walk w{font, flags, x, y, resolve_colour(text_colour), area, x, y, x, y};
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
