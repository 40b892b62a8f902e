// SPDX-License-Identifier: Apache-2.0
#include <cstddef>
#include <cstdint>

#include "gfx/orders.h"
#include "rdp/pointer.h"
#include "rdp/security.h"
#include "rdp/trace.h"
#include "rdp/updates.h"

namespace {

void fastpath_orders_receive(stream& s) {
  uint16_t count = in_u16_le(s);
  if (s.error) return;
  decode_orders(s, count);
}

// Bitmap and palette data repeat the update type of the slow path; it is not checked.
void fastpath_bitmap_receive(stream& s) {
  in_skip(s, 2);
  bitmap_update_receive(s);
}

void fastpath_palette_receive(stream& s) {
  in_skip(s, 2);
  palette_update_receive(s);
}

void fastpath_hide_receive(stream&) { pointer_hide(); }

struct fastpath_handler {
  uint8_t header;  // compared whole: fragmented or compressed updates match nothing
  void (*receive)(stream&);
};

constexpr fastpath_handler fastpath_handlers[] = {
    {0, fastpath_orders_receive},      {1, fastpath_bitmap_receive},
    {2, fastpath_palette_receive},     {5, fastpath_hide_receive},
    {8, pointer_position_receive},     {9, colour_pointer_receive},
    {10, cached_pointer_receive},
};

constexpr uint8_t FASTPATH_COMPRESSION_USED = 0x80;  // a compression flags byte follows
constexpr size_t SIGNATURE_SIZE = 8;

// Checks the signature and decrypts the rest of the PDU in place, as the slow path does;
// 0 when the signature is missing or does not match (the latter breaks the connection).
int fastpath_unseal(stream& s) {
  const uint8_t* signature = in_view(s, SIGNATURE_SIZE);
  if (!signature) return 0;
  return secure_open(signature, s.cursor, in_remaining(s));
}

void fastpath_update_receive(stream& s, uint8_t header) {
  for (const fastpath_handler& h : fastpath_handlers)
    if (h.header == header) return h.receive(s);
}

}  // namespace

void fastpath_receive(stream& s, int encrypted) {
  // Once a signature failed the key stream is out of step: nothing more is read.
  if (security_state.receive_broken) return;
  if (encrypted ? !fastpath_unseal(s) : security_plain_refused()) return;
  trace_record(TRACE_FAST_PATH, s.cursor, in_remaining(s));
  uint8_t* pdu_end = s.end;
  while (s.cursor < pdu_end) {
    uint8_t header = in_u8(s);
    if (header & FASTPATH_COMPRESSION_USED) in_skip(s, 1);
    uint16_t size = in_u16_le(s);
    if (s.error || size > in_remaining(s)) return;  // an update cut off by the PDU's end
    uint8_t* update_end = s.cursor + size;
    s.end = update_end;
    fastpath_update_receive(s, header);
    // The next update starts where this one's size says, whatever its handler read.
    s.end = pdu_end;
    s.cursor = update_end;
    s.error = false;
  }
}
