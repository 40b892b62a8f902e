// SPDX-License-Identifier: Apache-2.0
// Glyph text: draws a glyph index string from the glyph cache, keeping the fragment cache.
// UI thread only.
#pragma once

#include <cstdint>

constexpr uint8_t TEXT_VERTICAL = 0x04;          // position deltas move y instead of x
constexpr uint8_t TEXT_IMPLICIT_ADVANCE = 0x20;  // no deltas; each glyph moves x by its width

struct text_rect {
  int left, top, width, height;
};

// Fills the box (width above 1) or, in opaque mode 1, the background with the fill colour,
// then draws the glyphs of text[0..length) in the text colour from pen position (x, y),
// clipped only by the clip rectangle. A marker, delta or fragment that would reach past
// the end of the string ends the walk there. Called by decode_orders for every glyph
// index order.
void draw_glyph_text(uint8_t font, uint8_t flags, uint8_t opaque_mode, int x, int y,
                     text_rect background, text_rect box, uint32_t fill_colour,
                     uint32_t text_colour, const uint8_t* text, uint8_t length);
