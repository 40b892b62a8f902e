// SPDX-License-Identifier: Apache-2.0
#include "rdp/updates.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/decompress.h"
#include "gfx/draw_budget.h"
#include "gfx/orders.h"
#include "gfx/surface.h"
#include "platform/platform.h"
#include "rdp/mcs.h"
#include "rdp/pointer.h"
#include "rdp/share.h"

namespace {

struct update_handler {
  uint16_t type;
  void (*receive)(stream&);
};

void orders_update_receive(stream& s) {
  in_skip(s, 2);
  uint16_t count = in_u16_le(s);
  in_skip(s, 2);
  if (s.error) return;
  decode_orders(s, count);
}

// The body (duration, frequency) is not used: every sound is the system beep.
void play_sound_receive(stream&) { message_beep(); }

constexpr update_handler update_handlers[] = {
    {0, orders_update_receive},
    {1, bitmap_update_receive},
    {2, palette_update_receive},
};

constexpr update_handler data_pdu_handlers[] = {
    {0x02, update_receive},
    {0x1B, pointer_receive},
    {0x22, play_sound_receive},
};

constexpr int SHARE_DEMAND_ACTIVE = 1;
constexpr int SHARE_DATA = 7;

// The PDU ends where its share-control length says (next_pdu); bounding the handler there
// keeps anything it reads from coming out of the PDU behind it.
void share_pdu_receive(stream& s, int type) {
  uint8_t* packet_end = s.end;
  uint8_t* pdu_end = share_state.next_pdu;
  if (pdu_end >= s.cursor && pdu_end < packet_end) s.end = pdu_end;
  if (type == SHARE_DEMAND_ACTIVE)
    demand_active_receive(s);
  else
    data_pdu_receive(s);
  s.end = packet_end;
  s.error = false;
}

}  // namespace

void share_receive() {
  int type = 0;
  while (stream* s = next_share_pdu(&type))
    if (type == SHARE_DEMAND_ACTIVE || type == SHARE_DATA) share_pdu_receive(*s, type);
}

void data_pdu_receive(stream& s) {
  in_skip(s, 8);  // share id, pad, stream id, uncompressed length
  uint8_t type = in_u8(s);
  in_skip(s, 3);  // compression type and length: the client never offers compression
  if (s.error) return;
  for (const update_handler& h : data_pdu_handlers)
    if (h.type == type) return h.receive(s);
}

void update_receive(stream& s) {
  uint16_t type = in_u16_le(s);
  if (s.error) return;
  for (const update_handler& h : update_handlers)
    if (h.type == type) return h.receive(s);
}

void palette_update_receive(stream& s) {
  in_skip(s, 2);
  size_t count = in_u32_le(s) & 0xFFFF;  // only the low half of the count is meaningful
  const uint8_t* colours = in_view(s, count * 3);
  if (!colours || count < 1 || count > 256) return;  // more than 256 would change nothing
  // set_palette_entries takes 4-byte records with red, green, blue in bytes 1, 2, 3.
  uint8_t records[256 * 4];
  for (size_t i = 0; i < count; i++) {
    records[i * 4] = 0;
    records[i * 4 + 1] = colours[i * 3];
    records[i * 4 + 2] = colours[i * 3 + 1];
    records[i * 4 + 3] = colours[i * 3 + 2];
  }
  set_palette_entries(records, static_cast<int>(count));
}

// ---- bitmap updates

namespace {

// No server sends a bitmap whose pixels take more than the whole desktop at 4 bytes a
// pixel; a larger one is passed over, its data consumed.
size_t max_bitmap_bytes() { return static_cast<size_t>(desktop_width) * desktop_height * 4; }
constexpr uint16_t BITMAP_COMPRESSED_NO_HEADER = 0x0400;

struct pixel_format {
  uint16_t bits;
  pixel_layout layout;
};
constexpr pixel_format pixel_formats[] = {{8, pixel_layout::index8},
                                          {15, pixel_layout::rgb555},
                                          {16, pixel_layout::rgb565},
                                          {24, pixel_layout::bgr24}};

const pixel_format* find_pixel_format(uint16_t bits) {
  for (const pixel_format& f : pixel_formats)
    if (f.bits == bits) return &f;
  return nullptr;
}

struct bitmap_rectangle {
  uint16_t left, top, right, bottom, width, height, bits, flags, length;
  const uint8_t* data;
  size_t size;
};

// Reads one rectangle's header and locates its data inside the PDU; 0 when either is cut
// off by the end (the cursor is then at the end).
int read_rectangle(stream& s, bitmap_rectangle& r) {
  uint16_t* fields[] = {&r.left, &r.top, &r.right, &r.bottom, &r.width,
                        &r.height, &r.bits, &r.flags, &r.length};
  for (uint16_t* f : fields) *f = in_u16_le(s);
  size_t pixel_bytes = (r.bits + 7) / 8;
  if (r.flags == 0) {
    r.size = size_t{r.width} * r.height * pixel_bytes;
  } else if (r.flags & BITMAP_COMPRESSED_NO_HEADER) {
    r.size = r.length;
  } else {
    in_skip(s, 2);
    r.size = in_u16_le(s);  // main body size; the bitmap length is not used then
    in_skip(s, 4);
  }
  if (s.error || r.size > in_remaining(s)) {
    s.cursor = s.end;
    return 0;
  }
  r.data = in_view(s, r.size);
  return 1;
}

// The decompressed pixels of the current rectangle: kept between rectangles, so a stream of
// bitmaps allocates once; never larger than max_bitmap_bytes().
std::vector<uint8_t> decompressed;

// What drawing the rectangle costs: a compressed one is expanded whole, a plain one only
// where it lands.
int64_t rectangle_cost(const bitmap_rectangle& r, int64_t visible) {
  return r.flags == 0 ? visible * DRAW_WEIGHT_COPY : int64_t{r.width} * r.height * DRAW_WEIGHT_DECODE;
}

void rectangle_receive(const bitmap_rectangle& r) {
  const pixel_format* f = find_pixel_format(r.bits);
  if (!f) return;  // no depth the client can show; its data is already passed over
  if (colour_depth != r.bits) colour_depth = r.bits;
  size_t pixel_bytes = (r.bits + 7) / 8;
  size_t row_bytes = size_t{r.width} * pixel_bytes;
  size_t total = row_bytes * r.height;
  if (total == 0 || total > max_bitmap_bytes()) return;
  // Never more than the image holds, whatever the destination rectangle says.
  int cx = std::min<int>(static_cast<uint16_t>(r.right - r.left + 1), r.width);
  int cy = std::min<int>(static_cast<uint16_t>(r.bottom - r.top + 1), r.height);
  // Clipped before anything is expanded: a bitmap that lands nowhere is not decoded.
  int64_t visible = draw_area(r.left, r.top, cx, cy);
  if (visible == 0 || !draw_budget_spend(rectangle_cost(r, visible))) return;
  if (r.flags == 0) {  // rows on the wire bottom row first: drawn from where they lie
    const uint8_t* top_row = r.data + (r.height - 1) * row_bytes;
    return draw_bitmap_rows(r.left, r.top, cx, cy, r.width, r.height, top_row,
                            -static_cast<ptrdiff_t>(row_bytes), f->layout);
  }
  // Pixels the data does not reach are 0, as in a freshly made buffer.
  decompressed.assign(total, 0);
  if (!bitmap_decompress(decompressed.data(), r.width, r.height, r.data, r.size, static_cast<int>(pixel_bytes)))
    return;
  draw_bitmap_rows(r.left, r.top, cx, cy, r.width, r.height, decompressed.data(),
                   static_cast<ptrdiff_t>(row_bytes), f->layout);
}

}  // namespace

void bitmap_update_receive(stream& s) {
  uint16_t count = in_u16_le(s);
  bitmap_rectangle r{};
  for (unsigned i = 0; i < count && !s.error; i++) {
    const uint8_t* start = s.cursor;
    if (!read_rectangle(s, r)) return;
    draw_budget_earn(static_cast<size_t>(s.cursor - start));
    rectangle_receive(r);
  }
}
