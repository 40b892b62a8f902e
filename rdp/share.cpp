// SPDX-License-Identifier: Apache-2.0
#include "rdp/share.h"

#include <span>
#include <string>

#include "gfx/orders.h"
#include "gfx/surface.h"
#include "gfx/view_state.h"
#include "rdp/x224.h"
#include "rdp/connection.h"
#include "rdp/session_contract.h"
#include "rdp/updates.h"
#include "rdp/input.h"
#include "rdp/mcs.h"
#include "rdp/security.h"
#include "rdp/trace.h"


namespace {

constexpr uint16_t FLOW_CONTROL_MARKER = 0x8000;
constexpr uint32_t CONFIRM_ACTIVE_FLAGS = 0x0038;
// 26 fixed bytes (header 6, share id 4, channel 2, two lengths 4, descriptor 6, set count and pad
// 4) plus 384 bytes of capability sets. It is sent ahead of the sets and not measured, so a set
// that changes size must change this and the 388 in confirm_active_send by the same amount.
constexpr uint16_t CONFIRM_ACTIVE_LENGTH = 410;
constexpr uint8_t PDU_SYNCHRONIZE = 0x1F, PDU_CONTROL = 0x14, PDU_FONT_LIST = 0x27;

// One little-endian field of a capability set; width 0 is value zero bytes.
struct cap_field {
  uint8_t width;
  uint32_t value;
};

// Type, length, OS major and minor, protocol version, pad, compression types, extra flags,
// update capability, remote unshare, compression level, refresh rectangle, suppress output.
constexpr cap_field GENERAL[] = {{2, 1}, {2, 24}, {2, 1}, {2, 0}, {2, 0x0200}, {2, 0}, {2, 0},
                                 {2, 0}, {2, 0},  {2, 0}, {2, 0}, {1, 0},      {1, 0}};
// The order set is split around the 32 support bytes that order_capability builds: 36 here, 32
// there and 20 in ORDER_TAIL give the stated 88.
constexpr cap_field ORDER_HEAD[] = {{2, 3}, {2, 88}, {0, 16},     {4, 0},    {2, 1},
                                    {2, 20}, {2, 0}, {2, 1},      {2, 0x0147}, {2, 0x002A}};
constexpr cap_field ORDER_TAIL[] = {{2, 0x06A1}, {2, 0}, {4, 0},    {4, 230400},
                                    {2, 0},      {2, 0}, {2, 1252}, {2, 0}};
constexpr uint8_t ORDERS_SUPPORTED[] = {0, 1, 2, 3, 8, 9, 10, 11, 13, 14, 22, 27};
constexpr cap_field COLOUR_TABLE[] = {{2, 10}, {2, 8}, {2, 6}, {2, 0}};
constexpr cap_field ACTIVATION[] = {{2, 7}, {2, 12}, {0, 8}};
constexpr cap_field CONTROL[] = {{2, 5}, {2, 12}, {2, 0}, {2, 0}, {2, 2}, {2, 2}};
constexpr cap_field POINTER[] = {{2, 8}, {2, 8}, {2, 0}, {2, 20}};
constexpr cap_field SHARE[] = {{2, 9}, {2, 8}, {2, 0}, {2, 0}};
constexpr cap_field SOUND[] = {{2, 12}, {2, 8}, {2, 1}, {2, 0}};
constexpr cap_field FONT[] = {{2, 14}, {2, 8}, {2, 1}, {2, 0}};
constexpr cap_field GLYPH_CACHE[] = {
    {2, 16},  {2, 52},  {2, 254}, {2, 4},   {2, 254}, {2, 4},    {2, 254}, {2, 8},
    {2, 254}, {2, 8},   {2, 254}, {2, 16},  {2, 254}, {2, 32},   {2, 254}, {2, 64},
    {2, 254}, {2, 128}, {2, 254}, {2, 256}, {2, 64},  {2, 2048}, {2, 256}, {2, 256},
    {2, 2},   {2, 0}};

void put_fields(stream& s, std::span<const cap_field> fields) {
  for (const cap_field& f : fields) {
    if (f.width == 0) out_zero(s, f.value);
    else if (f.width == 1) out_u8(s, static_cast<uint8_t>(f.value));
    else if (f.width == 2) out_u16_le(s, static_cast<uint16_t>(f.value));
    else out_u32_le(s, f.value);
  }
}

void order_capability(stream& s) {
  put_fields(s, ORDER_HEAD);
  // One byte per order number: listed numbers become 1 and the rest stay 0. An entry in
  // ORDERS_SUPPORTED must be below 32 to stay inside the array.
  uint8_t support[32] = {};
  for (uint8_t index : ORDERS_SUPPORTED) support[index] = 1;
  out_bytes(s, support, sizeof support);
  put_fields(s, ORDER_TAIL);
}

// The keyboard layout is the chosen server keyboard's, as in the GCC core data.
void input_capability(stream& s) {
  const cap_field input[] = {{2, 13}, {2, 88}, {2, 1}, {2, 0},
                             {4, keyboard_layout(session_opts.server_keyboard)},
                             {4, 4},  {4, 0},  {4, 12}, {0, 64}};
  put_fields(s, input);
}

// Type, length, preferred depth (the session's), receive 1/4/8 bits, width, height, pad,
// desktop resize, compression, high colour flags, drawing flags, multiple rectangles, pad.
void bitmap_capability(stream& s) {
  const cap_field bitmap[] = {{2, 2}, {2, 28}, {2, static_cast<uint32_t>(colour_depth)},
                              {2, 1}, {2, 1},  {2, 1},
                              {2, static_cast<uint32_t>(desktop_width)},
                              {2, static_cast<uint32_t>(desktop_height)}, {2, 0}, {2, 1}, {2, 1},
                              {1, 0}, {1, 0}, {2, 1}, {2, 0}};
  put_fields(s, bitmap);
}

void bitmap_cache_capability(stream& s) {
  // Rounds the depth up to whole bytes: 8 bits give 1, 15 and 16 give 2, 24 gives 3.
  const unsigned bytes = static_cast<unsigned>((colour_depth + 7) / 8);
  out_u16_le(s, 4);
  out_u16_le(s, 40);
  out_zero(s, 24);
  const unsigned caches[3][2] = {{600, 256}, {300, 1024}, {262, 4096}};
  for (const auto& cache : caches) {
    out_u16_le(s, static_cast<uint16_t>(cache[0]));
    // Each cache is an entry count and an entry size in bytes, the size growing with the depth:
    // the 4096-pixel entry is 4096 bytes at 8 bits and 12288 at 24.
    out_u16_le(s, static_cast<uint16_t>(cache[1] * bytes));
  }
}

void capability_sets(stream& s) {
  put_fields(s, GENERAL);
  bitmap_capability(s);
  order_capability(s);
  bitmap_cache_capability(s);
  for (std::span<const cap_field> set :
       {std::span<const cap_field>(COLOUR_TABLE), std::span<const cap_field>(ACTIVATION),
        std::span<const cap_field>(CONTROL), std::span<const cap_field>(POINTER),
        std::span<const cap_field>(SHARE)})
    put_fields(s, set);
  input_capability(s);
  for (std::span<const cap_field> set :
       {std::span<const cap_field>(SOUND), std::span<const cap_field>(FONT),
        std::span<const cap_field>(GLYPH_CACHE)})
    put_fields(s, set);
}

constexpr uint16_t CAPABILITY_BITMAP = 2;

// What the server's bitmap capability set decides: the session's depth and desktop size.
// 0 where the sets (after the share id) hold no set long enough for the field.
struct server_bitmap_set {
  int32_t depth = 0;
  int width = 0, height = 0;
  bool sized = false;  // the set reaches the width and height
};

server_bitmap_set read_server_bitmap_set(stream& s) {
  server_bitmap_set b;
  uint16_t descriptor = in_u16_le(s);
  uint16_t combined = in_u16_le(s);
  in_skip(s, descriptor);
  if (s.error || combined < 4 || combined > in_remaining(s)) return b;
  stream sets = s;
  sets.end = s.cursor + combined;
  uint16_t count = in_u16_le(sets);
  in_skip(sets, 2);
  for (uint16_t n = 0; n < count && !sets.error; n++) {
    uint8_t* start = sets.cursor;
    uint16_t type = in_u16_le(sets);
    uint16_t length = in_u16_le(sets);
    if (sets.error || length < 4 || length > sets.end - start) return b;
    if (type == CAPABILITY_BITMAP) {
      if (length < 6) return b;
      b.depth = in_u16_le(sets);
      if (length < 16) return b;
      in_skip(sets, 6);  // receive 1, 4 and 8 bits per pixel
      b.width = in_u16_le(sets);
      b.height = in_u16_le(sets);
      b.sized = !sets.error;
      return b;
    }
    sets.cursor = start + length;
  }
  return b;
}

// The depth the server decides, when the client offered it and can show it.
bool depth_accepted(int32_t depth) {
  return depth <= connection.offered_depth && depth_can_be_offered(depth);
}

std::u16string number_words(int n) {
  std::string text = std::to_string(n);
  return std::u16string(text.begin(), text.end());
}

std::u16string depth_refused_words(int32_t depth) {
  return u"The server chose " + number_words(depth) +
         u" bits per pixel, which this program did not offer; the connection was ended.";
}

std::u16string size_refused_words(int width, int height) {
  return u"The server gave a desktop of " + number_words(width) + u" x " + number_words(height) +
         u" pixels, which this program cannot hold; the connection was ended.";
}

// Takes what the server's bitmap set decides; 0 when it refused the connection for it.
int take_server_bitmap_set(stream& s) {
  server_bitmap_set b = read_server_bitmap_set(s);
  const int width = desktop_width, height = desktop_height;
  std::u16string refusal;
  if (b.depth && !depth_accepted(b.depth)) refusal = depth_refused_words(b.depth);
  else if (b.sized && !resize_desktop(b.width, b.height)) refusal = size_refused_words(b.width, b.height);
  if (!refusal.empty()) {
    share_state.current_packet = nullptr;
    connection_refused(refusal.c_str());
    return 0;
  }
  if (b.depth) colour_depth = b.depth;
  // A new size: the image is new (black), and the view's scroll limits and mapping follow.
  if (desktop_width != width || desktop_height != height) invalidate_view();
  return 1;
}

uint16_t pdu_source() { return static_cast<uint16_t>(mcs_user_id + 1001); }

// A PDU's end, never beyond the packet's.
uint8_t* pdu_end(const stream& s, uint8_t* start, size_t length) {
  // Compares lengths before adding, so a total that overruns is cut: a PDU claiming 40 bytes with
  // 30 left ends at s.end, and the packet then counts as used up.
  return length < static_cast<size_t>(s.end - start) ? start + length : s.end;
}

}  // namespace

stream* next_share_pdu(int* pdu_type) {
  share_state_record& st = share_state;
  for (;;) {
    stream* s = st.current_packet;
    if (s && st.next_pdu < s->end) {
      s->cursor = st.next_pdu;
      s->error = false;
    } else {
      // The next packet reuses in_stream (and may move it): nothing of the one before is
      // read again, also when the next one is fast-path output that is not framed here.
      st.current_packet = nullptr;
      receive_result r = secure_receive();
      // Fast-path output is handed back by the framing and drawn here, in the running phase.
      if (r == RECEIVE_FASTPATH) {
        fastpath_receive(in_stream, x224_fastpath_header & 0x80);
        continue;
      }
      if (r != RECEIVE_WHOLE) {
        if (r == RECEIVE_BROKEN) connection_broken();
        return nullptr;
      }
      s = st.current_packet = &in_stream;
      st.next_pdu = s->cursor;
      trace_record(TRACE_SLOW_PATH, s->cursor, in_remaining(*s));
    }
    uint8_t* start = s->cursor;
    uint16_t total = in_u16_le(*s);
    if (!s->error && total == FLOW_CONTROL_MARKER) {
      st.next_pdu = pdu_end(*s, start, 8);
      *pdu_type = 0;
      return s;
    }
    uint16_t type = in_u16_le(*s);
    in_skip(*s, 2);  // PDU source
    if (s->error || total < 6) {
      st.current_packet = nullptr;  // cannot be framed: the rest of the packet is dropped
      continue;
    }
    st.next_pdu = pdu_end(*s, start, total);
    *pdu_type = type & 0x0F;
    return s;
  }
}

void demand_active_receive(stream& s) {
  uint32_t share_id = in_u32_le(s);
  if (s.error) return;
  // The server decides the session's depth and desktop size; what its bitmap set does not
  // reach stays as it is.
  if (!take_server_bitmap_set(s)) return;
  share_state.share_id = share_id;
  confirm_active_send();
  synchronize_send();
  control_send(4);  // cooperate
  control_send(1);  // request control
  input_event_send(0, 0, 0, 0, 0);
  font_list_send(1);
  font_list_send(2);
  reset_order_state();
  if (owner_events.activated) owner_events.activated();
  input_after_demand_active();
}

// The 18 bytes skipped are the 6-byte share-control header and the 12-byte share-data header.
// share_mark remembers where they start, since their lengths are known only once the body is
// written.
stream& data_pdu_begin(unsigned length) {
  stream& s = secure_begin(SEC_ENCRYPT, length + 18);
  s.share_mark = s.cursor;
  s.cursor += 18;
  return s;
}

void data_pdu_send(stream& s, uint8_t data_pdu_type) {
  // Measured from the mark to s.end, so the body must be finished before this call.
  uint16_t total = static_cast<uint16_t>(s.end - s.share_mark);
  s.cursor = s.share_mark;
  out_u16_le(s, total);
  out_u16_le(s, 0x17);
  out_u16_le(s, pdu_source());
  out_u32_le(s, share_state.share_id);
  out_u8(s, 0);  // pad
  out_u8(s, 1);  // stream id
  // This length leaves out the first 14 bytes and so counts from the data PDU type onwards: a
  // synchronize with a 4-byte body has a total of 22 and sends 8 here.
  out_u16_le(s, static_cast<uint16_t>(total - 14));
  out_u8(s, data_pdu_type);
  out_u8(s, 0);  // compression type
  out_u16_le(s, 0);
  secure_send(s, SEC_ENCRYPT);
}

void confirm_active_send() {
  stream& s = secure_begin(CONFIRM_ACTIVE_FLAGS, CONFIRM_ACTIVE_LENGTH + 4);
  out_u16_le(s, CONFIRM_ACTIVE_LENGTH);
  out_u16_le(s, 0x13);
  out_u16_le(s, pdu_source());
  out_u32_le(s, share_state.share_id);
  out_u16_le(s, SERVER_CHANNEL_ID);
  out_u16_le(s, 6);    // source descriptor length
  // The 384 bytes of sets plus the 4 bytes of count and pad that stand before them.
  out_u16_le(s, 388);  // combined capabilities length
  // Five letters and the terminating zero make up the 6 bytes announced above.
  out_bytes(s, "Mstsc", 6);
  out_u16_le(s, 13);
  out_u16_le(s, 0);
  capability_sets(s);
  out_finish(s);
  secure_send(s, CONFIRM_ACTIVE_FLAGS);
}

void synchronize_send() {
  stream& s = data_pdu_begin(4);
  out_u16_le(s, 1);  // message type
  out_u16_le(s, SERVER_CHANNEL_ID);
  out_finish(s);
  data_pdu_send(s, PDU_SYNCHRONIZE);
}

void control_send(uint16_t action) {
  stream& s = data_pdu_begin(8);
  out_u16_le(s, action);
  out_u16_le(s, 0);  // grant id
  out_u32_le(s, 0);  // control id
  out_finish(s);
  data_pdu_send(s, PDU_CONTROL);
}

void font_list_send(uint16_t list_flags) {
  stream& s = data_pdu_begin(8);
  out_u16_le(s, 0);       // number of fonts
  out_u16_le(s, 0x003E);  // total number of fonts
  out_u16_le(s, list_flags);
  out_u16_le(s, 0x0032);  // entry size
  out_finish(s);
  data_pdu_send(s, PDU_FONT_LIST);
}
