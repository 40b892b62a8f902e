// SPDX-License-Identifier: Apache-2.0
#include "rdp/receive_ahead.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "rdp/x224.h"
#include "rdp/security.h"

namespace {

constexpr size_t SIGNATURE_SIZE = 8;
// The longest header in front of sealed bytes: TPKT 4, X.224 3, MCS 8, security flags 4 and
// the signature.
constexpr size_t HEAD_BYTES = 4 + 3 + 8 + 4 + SIGNATURE_SIZE;
constexpr size_t UNKNOWN = 0, NOT_SEALED = SIZE_MAX;
constexpr uint8_t TPDU_DATA = 0xF0, SEND_DATA_INDICATION = 0x68, FASTPATH_ENCRYPTED = 0x80;

struct key_stream {
  size_t key_length;
  uint8_t key[16];
  uint8_t initial[16];
  rc4_state rc4;
  int count;  // packets since the key was renewed
};

void forget(key_stream& k) { OPENSSL_cleanse(&k, sizeof k); }

// From the UI thread to the worker.
std::mutex arm_mutex;
key_stream armed;
std::atomic<bool> arm_pending{false};

// The worker's reading of the stream. Worker thread only.
enum class part { head, sealed, rest };
struct framer_record {
  uint8_t head[HEAD_BYTES] = {};
  size_t have = 0;                 // the packet's first bytes, in head
  size_t length = 0;               // of the packet; 0 until known
  unsigned length_header = 0;      // bytes of its length header
  size_t from = UNKNOWN;           // where its sealed bytes begin, or NOT_SEALED
  size_t at = 0;                   // bytes of the packet passed
  part where = part::head;
  bool broken = false;             // the stream cannot be framed: nothing more is read
  bool keyed = false;
  key_stream keys = {};
};
framer_record framer;

// Where the sealed bytes of a packet of length bytes begin, from its first have bytes:
// UNKNOWN while they do not tell yet. Read as the layers above read: the X.224 data header,
// the indication's header with its one- or two-byte length, the 4-byte security flags and
// the signature; a packet too short for any of them is not opened there either.
size_t sealed_from(const uint8_t* h, size_t have, size_t length, unsigned length_header) {
  if ((h[0] & 3) == 0) {
    if (!(h[0] & FASTPATH_ENCRYPTED)) return NOT_SEALED;
    size_t from = length_header + SIGNATURE_SIZE;
    return from <= length ? from : NOT_SEALED;
  }
  if (have < 6) return UNKNOWN;
  if (h[5] != TPDU_DATA) return NOT_SEALED;
  if (have < 8) return UNKNOWN;
  if ((h[7] & 0xFC) != SEND_DATA_INDICATION) return NOT_SEALED;
  if (have < 14) return UNKNOWN;
  const size_t flags_at = h[13] & 0x80 ? 15 : 14;
  if (flags_at + 4 + SIGNATURE_SIZE > length) return NOT_SEALED;
  if (have < flags_at + 4) return UNKNOWN;
  const uint32_t flags = h[flags_at] | h[flags_at + 1] << 8;
  return flags & SEC_ENCRYPT ? flags_at + 4 + SIGNATURE_SIZE : NOT_SEALED;
}

void next_packet() {
  framer_record& f = framer;
  f.have = f.length = f.at = 0;
  f.from = UNKNOWN;
  f.where = part::head;
}

void take_armed_keys() {
  std::lock_guard<std::mutex> lock(arm_mutex);
  forget(framer.keys);
  framer.keys = armed;
  framer.keyed = true;
  forget(armed);
  arm_pending.store(false);
}

// The first sealed byte is next: the key stream moves on a packet.
void begin_sealed() {
  key_stream& k = framer.keys;
  key_stream_packet(k.key, k.initial, k.key_length, &k.rc4, &k.count);
  framer.where = part::sealed;
}

// One header byte: the packet's length once it can be told, then whether and where it is
// sealed.
void take_head_byte(uint8_t byte) {
  framer_record& f = framer;
  if (f.have == 0 && arm_pending.load(std::memory_order_acquire)) take_armed_keys();
  f.head[f.have++] = byte;
  f.at++;
  if (f.length == 0) {
    int length = x224_packet_length(f.head, f.have, &f.length_header);
    if (length < 0) {
      f.broken = true;
      return;
    }
    f.length = static_cast<size_t>(length);
  }
  if (f.length != 0 && f.from == UNKNOWN) {
    f.from = f.keyed ? sealed_from(f.head, f.have, f.length, f.length_header) : NOT_SEALED;
    if (f.from == NOT_SEALED) f.where = part::rest;
  }
  if (f.where == part::head && f.from == UNKNOWN && f.have == HEAD_BYTES) f.where = part::rest;
  if (f.where == part::head && f.from != UNKNOWN && f.have == f.from) begin_sealed();
  if (f.length != 0 && f.at == f.length) next_packet();
}

void filter_begin() {
  {
    std::lock_guard<std::mutex> lock(arm_mutex);
    forget(armed);
    arm_pending.store(false);
  }
  forget(framer.keys);
  framer = framer_record{};
}

void filter_take(uint8_t* bytes, size_t length) {
  framer_record& f = framer;
  while (length > 0 && !f.broken) {
    if (f.where == part::head) {
      take_head_byte(*bytes++);
      length--;
      continue;
    }
    size_t n = std::min(length, f.length - f.at);
    if (f.where == part::sealed) rc4_crypt(bytes, n, &f.keys.rc4);
    bytes += n, length -= n, f.at += n;
    if (f.at == f.length) next_packet();
  }
}

}  // namespace

const receive_filter receive_ahead_filter = {filter_begin, filter_take};

void receive_ahead_arm(int key_length, const uint8_t key[16], const uint8_t initial[16],
                       const rc4_state& rc4) {
  std::lock_guard<std::mutex> lock(arm_mutex);
  armed.key_length = static_cast<size_t>(key_length);
  std::memcpy(armed.key, key, 16);
  std::memcpy(armed.initial, initial, 16);
  armed.rc4 = rc4;
  armed.count = 0;
  arm_pending.store(true, std::memory_order_release);
}
