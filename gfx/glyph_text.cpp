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

// Sets the glyph's 1 pixels to the colour; 0 pixels keep the destination.
void draw_mask(const glyph& g, int gx, int gy, uint32_t colour) {
  if (!surfaces_exist()) return;
  clip_rect w = writable_rect(gx, gy, g.width, g.height);
  size_t stride = (g.width + 7) / 8;
  for (int py = w.top; py < w.bottom; py++) {
    const uint8_t* bits = g.mask.data() + static_cast<size_t>(py - gy) * stride;
    uint32_t* d = back_buffer.row(py);
    for (int px = w.left; px < w.right; px++) {
      int c = px - gx;
      if (bits[c >> 3] & (0x80 >> (c & 7))) d[px] = colour;
    }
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
