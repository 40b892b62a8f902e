// SPDX-License-Identifier: Apache-2.0
// The primary order decoder. Each order names only the fields that changed since the last
// order of its type; the rest come from order_state. Fields are read into a copy of the
// kept record and committed only when the whole order was there, so an order cut short
// by the end of the data draws nothing and leaves the kept fields as they were.
#include "gfx/orders.h"

#include <algorithm>
#include <cstdlib>

#include "gfx/cache.h"
#include "gfx/draw_budget.h"
#include "gfx/glyph_text.h"

// Decodes a batch of drawing orders and carries out each one as it is read. decode_orders passes
// secondary orders to decode_secondary_order and the rest to decode_primary_order, which finds the
// type's row in order_kinds, reads field flags and bounds, then runs the row's read and draw
// functions. The draw functions take no arguments: they use what read has just committed to
// order_state, so read must come first. That state outlives the batch, and reset_order_state puts
// it back to its start. Failed reads show up in the stream's error flag, which is tested before
// anything is committed or drawn.
order_state_record order_state;

namespace {

constexpr uint8_t CONTROL_STANDARD = 0x01;
constexpr uint8_t CONTROL_SECONDARY = 0x02;
constexpr uint8_t CONTROL_BOUNDS = 0x04;
constexpr uint8_t CONTROL_TYPE_CHANGE = 0x08;
constexpr uint8_t CONTROL_DELTA = 0x10;
// Counts only together with CONTROL_BOUNDS: the kept bounds are used again and no bounds bytes are
// read.
constexpr uint8_t CONTROL_SAME_BOUNDS = 0x20;
constexpr uint8_t CONTROL_ONE_BYTE_LESS = 0x40;
constexpr uint8_t CONTROL_TWO_BYTES_LESS = 0x80;

// Walks the field flags bit by bit; each call takes the next field's bit.
struct field_reader {
  stream& s;
  uint32_t flags;
  bool delta;
  // The mask of the next field, starting at the lowest bit of the first flag byte.
  uint32_t bit = 1;

  // The bit moves on for absent fields too, so a field function must account for each field
  // exactly once, in the order of the data.
  bool next() {
    bool present = (flags & bit) != 0;
    bit <<= 1;
    return present;
  }
  void skip() { next(); }
  // A delta order sends one signed byte to add to the kept value: 100 and byte 0xFB give 95.
  // Otherwise two bytes replace it.
  void coord(int16_t& v) {
    if (!next()) return;
    if (delta)
      v = static_cast<int16_t>(v + static_cast<int8_t>(in_u8(s)));
    else
      v = static_cast<int16_t>(in_u16_le(s));
  }
  // Takes two bytes even in a delta order, unlike coord.
  void s16(int16_t& v) {
    if (next()) v = static_cast<int16_t>(in_u16_le(s));
  }
  void u8(uint8_t& v) {
    if (next()) v = in_u8(s);
  }
  void u16(uint16_t& v) {
    if (next()) v = in_u16_le(s);
  }
  void u32(uint32_t& v) {
    if (next()) v = in_u32_le(s);
  }
  // One flag bit covers all three bytes, lowest first: 0x10, 0x20, 0x30 give 0x302010.
  void colour(uint32_t& v) {
    if (!next()) return;
    uint32_t low = in_u8(s);
    uint32_t middle = in_u8(s);
    uint32_t high = in_u8(s);
    v = low | middle << 8 | high << 16;
  }
  // Replaces one byte of the colour under a flag bit of its own: 0x302010 with shift 8 and byte
  // 0xFF becomes 0x30FF10.
  void colour_byte(uint32_t& v, int shift) {
    if (next()) v = (v & ~(0xFFu << shift)) | static_cast<uint32_t>(in_u8(s)) << shift;
  }
  // Uses five flag bits; the extra bytes come all together or not at all.
  void brush_fields(brush& b) {
    u8(b.origin_x);
    u8(b.origin_y);
    u8(b.style);
    u8(b.hatch);
    if (next()) in_bytes(s, b.extra, sizeof b.extra);
  }
  // The length can be 255, so data needs room for that many bytes. An absent field keeps the
  // earlier length and bytes, which are then used again.
  void counted(uint8_t& length, uint8_t* data) {  // a u8 length, then that many bytes
    if (!next()) return;
    length = in_u8(s);
    in_bytes(s, data, length);
  }
};

// The sequence of calls is the data layout: x has flag bit 0x01 and raster 0x10. Reordering them
// would misread the order.
void fields_dest_blt(field_reader& r, dest_blt_order& o) {
  r.coord(o.x), r.coord(o.y), r.coord(o.cx), r.coord(o.cy), r.u8(o.raster);
}

void fields_pattern_blt(field_reader& r, pattern_blt_order& o) {
  r.coord(o.x), r.coord(o.y), r.coord(o.cx), r.coord(o.cy), r.u8(o.raster);
  r.colour(o.back_colour), r.colour(o.fore_colour), r.brush_fields(o.pattern);
}

void fields_screen_blt(field_reader& r, screen_blt_order& o) {
  r.coord(o.x), r.coord(o.y), r.coord(o.cx), r.coord(o.cy), r.u8(o.raster);
  r.coord(o.src_x), r.coord(o.src_y);
}

void fields_line(field_reader& r, line_order& o) {
  r.u16(o.background_mode);
  r.coord(o.start_x), r.coord(o.start_y), r.coord(o.end_x), r.coord(o.end_y);
  r.colour(o.back_colour), r.u8(o.raster), r.u8(o.pen_style), r.u8(o.pen_width);
  r.colour(o.pen_colour);
}

void fields_rect(field_reader& r, rect_order& o) {
  r.coord(o.x), r.coord(o.y), r.coord(o.cx), r.coord(o.cy);
  r.colour_byte(o.colour, 0), r.colour_byte(o.colour, 8), r.colour_byte(o.colour, 16);
}

// The offset is sent in full even when the order's coordinates are deltas.
void fields_desktop_save(field_reader& r, desktop_save_order& o) {
  r.u32(o.offset);
  r.coord(o.left), r.coord(o.top), r.coord(o.right), r.coord(o.bottom), r.u8(o.action);
}

void fields_mem_blt(field_reader& r, mem_blt_order& o) {
  // A single flag bit stands for both bytes.
  if (r.next()) o.cache_id = in_u8(r.s), o.colour_table = in_u8(r.s);
  r.coord(o.x), r.coord(o.y), r.coord(o.cx), r.coord(o.cy), r.u8(o.raster);
  r.coord(o.src_x), r.coord(o.src_y), r.u16(o.cache_index);
}

void fields_tri_blt(field_reader& r, tri_blt_order& o) {
  if (r.next()) o.cache_id = in_u8(r.s), o.colour_table = in_u8(r.s);
  r.coord(o.x), r.coord(o.y), r.coord(o.cx), r.coord(o.cy), r.u8(o.raster);
  r.coord(o.src_x), r.coord(o.src_y), r.colour(o.back_colour), r.colour(o.fore_colour);
  // The last field has to be read although nothing draws with it, or the next order would start at
  // the wrong byte.
  r.brush_fields(o.pattern), r.u16(o.cache_index), r.u16(o.unused);
}

void fields_polyline(field_reader& r, polyline_order& o) {
  r.coord(o.x), r.coord(o.y), r.u8(o.raster);
  r.skip();  // bit 0x08 carries nothing here
  r.colour(o.pen_colour), r.u8(o.lines), r.counted(o.data_length, o.data);
}

void fields_glyph_index(field_reader& r, glyph_index_order& o) {  // plain s16 throughout
  r.u8(o.font), r.u8(o.flags), r.u8(o.char_increment), r.u8(o.opaque_mode);
  r.colour(o.text_colour), r.colour(o.fill_colour);
  r.s16(o.back_left), r.s16(o.back_top), r.s16(o.back_right), r.s16(o.back_bottom);
  r.s16(o.box_left), r.s16(o.box_top), r.s16(o.box_right), r.s16(o.box_bottom);
  r.brush_fields(o.unused_brush), r.s16(o.x), r.s16(o.y), r.counted(o.length, o.text);
}

void draw_dest_blt() {
  const dest_blt_order& o = order_state.dest_blt;
  dest_blt(o.raster & 0x0F, o.x, o.y, o.cx, o.cy);
}

void draw_pattern_blt() {
  const pattern_blt_order& o = order_state.pattern_blt;
  // Keeps the raster bits for source 0, namely 5, 4, 1 and 0, packed into four: 0x5A (pattern XOR
  // destination) becomes 0x06.
  int rop_code = ((o.raster >> 2) & 0x0C) | (o.raster & 0x03);  // pattern and destination only
  pattern_blt(rop_code, o.x, o.y, o.cx, o.cy, o.pattern, o.back_colour, o.fore_colour);
}

void draw_screen_blt() {
  const screen_blt_order& o = order_state.screen_blt;
  screen_blt(o.x, o.y, o.cx, o.cy, o.src_x, o.src_y);
}

void draw_line_order() {
  const line_order& o = order_state.line;
  // Other raster values draw nothing, but the order still counts as done and the batch goes on.
  if (o.raster >= 1 && o.raster <= 16)
    draw_line(o.start_x, o.start_y, o.end_x, o.end_y, o.pen_colour);
}

void draw_rect() {
  const rect_order& o = order_state.rect;
  fill_rect(o.x, o.y, o.cx, o.cy, o.colour);
}

void draw_desktop_save() {
  const desktop_save_order& o = order_state.desktop_save;
  // Right and bottom are inclusive: left 10 and right 19 make a width of 10.
  int width = o.right - o.left + 1;
  int height = o.bottom - o.top + 1;
  if (o.action == 0)
    save_desktop(o.offset, o.left, o.top, width, height);
  else
    restore_desktop(o.offset, o.left, o.top, width, height);
}

void draw_mem_blt() {
  const mem_blt_order& o = order_state.mem_blt;
  const bitmap* b = bitmap_cache_lookup(o.cache_id, o.cache_index);
  // A cache miss skips the drawing without ending the batch.
  if (b) mem_blt(o.raster & 0x0F, o.x, o.y, o.cx, o.cy, *b, o.src_x, o.src_y);
}

void draw_tri_blt() {
  const tri_blt_order& o = order_state.tri_blt;
  const bitmap* b = bitmap_cache_lookup(o.cache_id, o.cache_index);
  if (b)
    tri_blt(o.raster, o.x, o.y, o.cx, o.cy, *b, o.src_x, o.src_y, o.pattern, o.back_colour,
            o.fore_colour);
}

// One coded delta at data[pos]: a 7-bit two's-complement value, widened to 15 bits by a
// second byte when bit 0x80 is set. 0 when the delta runs past the point data.
int read_point_delta(const polyline_order& o, int& pos, int& delta) {
  if (pos >= o.data_length) return 0;
  int b = o.data[pos++];
  // Bit 0x40 is the sign: 0x05 is 5 and 0x7F is -1.
  int value = (b & 0x40) ? (b & 0x7F) - 0x80 : (b & 0x7F);
  if (b & 0x80) {
    if (pos >= o.data_length) return 0;
    // The first byte's signed value is the high part: 0x81 0x02 gives 258, and 0xFF 0xFE gives
    // -256 + 254 = -2.
    value = value * 256 + o.data[pos++];
  }
  delta = value;
  return 1;
}

// Calls segment(x1, y1, x2, y2) for each line of the polyline, as far as its deltas go and
// while it returns true.
template <typename Segment>
void each_polyline_segment(const polyline_order& o, Segment segment) {
  int pos = (o.lines - 1) / 4 + 1;  // one flag byte per four lines, then the deltas
  int x = o.x, y = o.y;
  uint8_t flags = 0;
  for (int k = 0; k < o.lines && pos < o.data_length; k++) {
    if (k % 4 == 0) flags = o.data[k / 4];
    int bits = flags & 0xC0;
    if (bits == 0) bits = 0xC0;
    int nx = x, ny = y, delta = 0;
    if (bits & 0x40) {
      if (!read_point_delta(o, pos, delta)) return;
      nx += delta;
    }
    if (bits & 0x80) {
      if (!read_point_delta(o, pos, delta)) return;
      ny += delta;
    }
    if (!segment(x, y, nx, ny)) return;
    x = nx, y = ny;
    flags = static_cast<uint8_t>(flags << 2);
  }
}

// A line walks its steps inside the image only, never more than the image is wide; the
// extra step pays for the line's own set-up.
int64_t line_cost(int x1, int y1, int x2, int y2) {
  long long steps = std::max(std::llabs(static_cast<long long>(x2) - x1), std::llabs(static_cast<long long>(y2) - y1));
  return (std::min<long long>(steps, desktop_width) + 1) * DRAW_WEIGHT_LINE;
}

// Each line is paid for as it comes; the lines after one the credit does not cover are
// left out.
void draw_polyline() {
  const polyline_order& o = order_state.polyline;
  if (o.raster < 1 || o.raster > 16) return;
  each_polyline_segment(o, [&](int x1, int y1, int x2, int y2) {
    if (!draw_budget_spend(line_cost(x1, y1, x2, y2))) return false;
    draw_line(x1, y1, x2, y2, o.pen_colour);
    return true;
  });
}

void draw_glyph_index() {
  const glyph_index_order& o = order_state.glyph_index;
  // Here right and bottom are exclusive, so the sizes have no + 1, unlike the desktop save and the
  // bounds.
  draw_glyph_text(o.font, o.flags, o.opaque_mode, o.x, o.y,
                  {o.back_left, o.back_top, o.back_right - o.back_left, o.back_bottom - o.back_top},
                  {o.box_left, o.box_top, o.box_right - o.box_left, o.box_bottom - o.box_top},
                  o.fill_colour, o.text_colour, o.text, o.length);
}

// ---- what each order's drawing costs (gfx/draw_budget.h), from its kept fields

template <auto member>
int64_t rect_cost(int64_t weight) {
  const auto& o = order_state.*member;
  return draw_area(o.x, o.y, o.cx, o.cy) * weight;
}

int64_t cost_dest_blt() { return rect_cost<&order_state_record::dest_blt>(DRAW_WEIGHT_ROP); }
int64_t cost_pattern_blt() { return rect_cost<&order_state_record::pattern_blt>(DRAW_WEIGHT_ROP); }
int64_t cost_screen_blt() { return rect_cost<&order_state_record::screen_blt>(DRAW_WEIGHT_COPY); }
int64_t cost_rect() { return rect_cost<&order_state_record::rect>(DRAW_WEIGHT_FILL); }
int64_t cost_mem_blt() { return rect_cost<&order_state_record::mem_blt>(DRAW_WEIGHT_COPY); }
int64_t cost_tri_blt() { return rect_cost<&order_state_record::tri_blt>(DRAW_WEIGHT_ROP); }

int64_t cost_desktop_save() {
  const desktop_save_order& o = order_state.desktop_save;
  return draw_area(o.left, o.top, o.right - o.left + 1, o.bottom - o.top + 1) * DRAW_WEIGHT_COPY;
}

int64_t cost_line() {
  const line_order& o = order_state.line;
  return line_cost(o.start_x, o.start_y, o.end_x, o.end_y);
}

// Polylines and glyph text pay line by line and glyph by glyph as they draw.
int64_t paid_while_drawn() { return 0; }

// Reads an order's present fields into a copy of its kept record; commits when complete.
template <auto member, auto fields>
void read_kept(field_reader& r) {
  // Starting from the kept values leaves absent fields unchanged and gives deltas their base.
  auto copy = order_state.*member;
  fields(r, copy);
  if (!r.s.error) order_state.*member = copy;
}

struct order_kind {
  uint8_t type;
  uint8_t flag_bytes;
  void (*read)(field_reader&);
  void (*draw)();
  int64_t (*cost)();  // the drawing's units, taken from the credit before it is drawn
};

using osr = order_state_record;
constexpr order_kind order_kinds[] = {
    {0, 1, read_kept<&osr::dest_blt, fields_dest_blt>, draw_dest_blt, cost_dest_blt},
    {1, 2, read_kept<&osr::pattern_blt, fields_pattern_blt>, draw_pattern_blt, cost_pattern_blt},
    {2, 1, read_kept<&osr::screen_blt, fields_screen_blt>, draw_screen_blt, cost_screen_blt},
    {9, 2, read_kept<&osr::line, fields_line>, draw_line_order, cost_line},
    {10, 1, read_kept<&osr::rect, fields_rect>, draw_rect, cost_rect},
    {11, 1, read_kept<&osr::desktop_save, fields_desktop_save>, draw_desktop_save, cost_desktop_save},
    {13, 2, read_kept<&osr::mem_blt, fields_mem_blt>, draw_mem_blt, cost_mem_blt},
    {14, 3, read_kept<&osr::tri_blt, fields_tri_blt>, draw_tri_blt, cost_tri_blt},
    {22, 1, read_kept<&osr::polyline, fields_polyline>, draw_polyline, paid_while_drawn},
    {27, 3, read_kept<&osr::glyph_index, fields_glyph_index>, draw_glyph_index, paid_while_drawn},
};

const order_kind* find_order_kind(uint8_t type) {
  for (const order_kind& k : order_kinds)
    if (k.type == type) return &k;
  return nullptr;
}

uint32_t read_field_flags(stream& s, uint8_t control, const order_kind* kind) {
  int bytes = kind ? kind->flag_bytes : 1;
  // Flag bytes left out count as 0, so their fields keep their values. With both bits set a
  // two-byte kind comes to -1: the loop reads nothing and the order repeats the kept fields.
  if (control & CONTROL_ONE_BYTE_LESS) bytes -= 1;
  if (control & CONTROL_TWO_BYTES_LESS) bytes -= 2;
  uint32_t flags = 0;
  for (int i = 0; i < bytes; i++) flags |= static_cast<uint32_t>(in_u8(s)) << (8 * i);
  return flags;
}

// Each edge: an s16 replacing it, an s8 added to it, or unchanged.
void read_bounds(stream& s) {
  uint8_t flags = in_u8(s);
  int16_t edges[4] = {order_state.bounds_left, order_state.bounds_top, order_state.bounds_right,
                      order_state.bounds_bottom};
  for (int i = 0; i < 4; i++) {
    // Bits i and i + 4 belong to the same edge, and the replacing one wins if both are set. Flags
    // 0x21 replace left with an s16 and add an s8 to top.
    if (flags & (0x01 << i))
      edges[i] = static_cast<int16_t>(in_u16_le(s));
    else if (flags & (0x10 << i))
      edges[i] = static_cast<int16_t>(edges[i] + static_cast<int8_t>(in_u8(s)));
  }
  if (s.error) return;
  order_state.bounds_left = edges[0], order_state.bounds_top = edges[1];
  order_state.bounds_right = edges[2], order_state.bounds_bottom = edges[3];
}

// A primary order after its control flags (start: at them); 1 when the batch goes on.
int decode_primary_order(stream& s, uint8_t control, const uint8_t* start) {
  if (control & CONTROL_TYPE_CHANGE) {
    uint8_t type = in_u8(s);
    if (s.error) return 0;
    order_state.order_type = type;
  }
  const order_kind* kind = find_order_kind(order_state.order_type);
  uint32_t flags = read_field_flags(s, control, kind);
  bool bounded = (control & CONTROL_BOUNDS) != 0;
  if (bounded && !(control & CONTROL_SAME_BOUNDS)) read_bounds(s);
  if (s.error) return 0;
  if (bounded)
    set_clip(order_state.bounds_left, order_state.bounds_top,
             order_state.bounds_right - order_state.bounds_left + 1,
             order_state.bounds_bottom - order_state.bounds_top + 1);
  int go_on = 0;
  if (kind) {
    field_reader r{s, flags, (control & CONTROL_DELTA) != 0};
    kind->read(r);
    go_on = !s.error;
    if (go_on) draw_budget_earn(static_cast<size_t>(s.cursor - start));
    if (go_on && draw_budget_spend(kind->cost())) kind->draw();
  }
  if (bounded) reset_clip();
  return go_on;
}

}  // namespace

void reset_order_state() {
  order_state = order_state_record{};
  // Until a type change arrives, orders are read as type 1, the pattern_blt row.
  order_state.order_type = 1;
}

void drawing_reset() {
  reset_order_state();
  draw_budget_refill();
}

void decode_orders(stream& s, uint16_t count) {
  for (unsigned n = 0; n < count; n++) {
    const uint8_t* start = s.cursor;
    uint8_t control = in_u8(s);
    if (s.error || !(control & CONTROL_STANDARD)) return;
    if (control & CONTROL_SECONDARY) {
      decode_secondary_order(s);
      if (s.error) return;
      draw_budget_earn(static_cast<size_t>(s.cursor - start));
      continue;
    }
    if (!decode_primary_order(s, control, start)) return;
  }
}
