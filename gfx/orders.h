// SPDX-License-Identifier: Apache-2.0
// The primary drawing order decoder and the state its field-omission scheme keeps.
// UI thread only.
#pragma once

#include <cstdint>

#include "gfx/surface.h"
#include "wire/stream.h"

struct dest_blt_order {
  int16_t x, y, cx, cy;
  uint8_t raster;
};

struct pattern_blt_order {
  int16_t x, y, cx, cy;
  uint8_t raster;
  uint32_t back_colour, fore_colour;
  brush pattern;
};

struct screen_blt_order {
  int16_t x, y, cx, cy;
  uint8_t raster;  // kept, not used: a screen blt always copies
  int16_t src_x, src_y;
};

struct line_order {
  uint16_t background_mode;
  int16_t start_x, start_y, end_x, end_y;
  uint32_t back_colour;
  uint8_t raster, pen_style, pen_width;  // raster is the line operation 1..16
  uint32_t pen_colour;
};

struct rect_order {
  int16_t x, y, cx, cy;
  uint32_t colour;
};

struct desktop_save_order {
  uint32_t offset;  // in save-area slots
  int16_t left, top, right, bottom;  // inclusive
  uint8_t action;  // 0 save, else restore
};

struct mem_blt_order {
  uint8_t cache_id, colour_table;
  int16_t x, y, cx, cy;
  uint8_t raster;
  int16_t src_x, src_y;
  uint16_t cache_index;
};

struct tri_blt_order {
  uint8_t cache_id, colour_table;
  int16_t x, y, cx, cy;
  uint8_t raster;
  int16_t src_x, src_y;
  uint32_t back_colour, fore_colour;
  brush pattern;
  uint16_t cache_index, unused;
};

struct polyline_order {
  int16_t x, y;
  uint8_t raster;
  uint32_t pen_colour;
  uint8_t lines;
  uint8_t data_length;
  uint8_t data[255];
};

struct glyph_index_order {
  uint8_t font, flags, char_increment, opaque_mode;
  uint32_t text_colour, fill_colour;
  int16_t back_left, back_top, back_right, back_bottom;
  int16_t box_left, box_top, box_right, box_bottom;
  brush unused_brush;
  int16_t x, y;
  uint8_t length;
  uint8_t text[255];
};

// The last value of every field, per order type, kept across updates and packets.
struct order_state_record {
  uint8_t order_type;
  int16_t bounds_left, bounds_top, bounds_right, bounds_bottom;  // inclusive
  dest_blt_order dest_blt;
  pattern_blt_order pattern_blt;
  screen_blt_order screen_blt;
  line_order line;
  rect_order rect;
  desktop_save_order desktop_save;
  mem_blt_order mem_blt;
  tri_blt_order tri_blt;
  polyline_order polyline;
  glyph_index_order glyph_index;
};

extern order_state_record order_state;  // the fields orders leave out repeat the last ones

// Every field zero, the current type a pattern blt. Called at every demand active.
void reset_order_state();
// A new connection's drawing: the order state afresh and the drawing credit full again
// (a connection does not inherit the last one's drawing debt).
void drawing_reset();

// Reads up to count orders from s (cursor at the first one), draws the primary orders and
// hands secondary ones to the caches. Stops early at control flags without the standard
// bit, at an unknown order type and at an order cut short by the end of s; the cursor is
// left after the last order read. Called by the update handling, UI thread.
void decode_orders(stream& s, uint16_t count);
