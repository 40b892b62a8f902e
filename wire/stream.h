// SPDX-License-Identifier: Apache-2.0
// The packet buffer every protocol layer reads and writes, and the three global streams.
//
// Writers reserve their whole size up front (out_stream_begin and the begin chain) and write
// exactly that. Readers go through the checked in_* helpers: a read past `end` yields zero,
// leaves the cursor at `end` and sets `error`; a reader checks the flag once where its
// structure ends and rejects or skips the packet.
#pragma once

#include <cstddef>
#include <cstdint>

struct stream {
  uint8_t* cursor = nullptr;
  uint8_t* end = nullptr;
  uint8_t* data = nullptr;
  unsigned capacity = 0;
  uint8_t* x224_mark = nullptr;
  uint8_t* mcs_mark = nullptr;
  uint8_t* security_mark = nullptr;
  uint8_t* share_mark = nullptr;
  bool error = false;  // a read went past end
};

// The three-way result of every packet reader, plus the broken stream that can never
// recover (the session driver ends the connection on it).
enum receive_result : int {
  RECEIVE_INCOMPLETE = 0,  // nothing consumed; wait for the next chunk
  RECEIVE_WHOLE = 1,       // a whole packet of the expected kind
  RECEIVE_REJECTED = 2,    // a whole packet of the wrong kind, consumed
  RECEIVE_BROKEN = 3,      // the byte stream cannot be framed any more
  RECEIVE_FASTPATH = 4,    // a whole fast-path packet, handed back to the caller
};

extern stream out_stream;  // every PDU the client sends is built here
extern stream in_stream;  // the received packet being read
extern stream gcc_stream;  // the conference data inside the MCS connect-initial

// Gives the stream an area of exactly size bytes if it has none (contents cleared).
void stream_allocate(stream& s, unsigned size);
// Grows to at least size bytes keeping contents and the offsets of cursor, end and marks.
void stream_grow(stream& s, unsigned size);
void stream_free(stream& s);

// out_stream with at least size bytes; cursor at data, end at data + capacity.
stream& out_stream_begin(unsigned size);

// Bytes left to read and a check that n more are there (sets error when not).
inline size_t in_remaining(const stream& s) {
  return s.cursor < s.end ? static_cast<size_t>(s.end - s.cursor) : 0;
}
// The short-stream path of in_check: sets error and leaves the cursor at end; false.
bool in_fail(stream& s);
// The readers every order and PDU field goes through are inline: a call per field was a
// tenth of the receive path.
inline bool in_check(stream& s, size_t n) { return in_remaining(s) >= n || in_fail(s); }

inline uint8_t in_u8(stream& s) {
  if (!in_check(s, 1)) return 0;
  return *s.cursor++;
}
inline uint16_t in_u16_le(stream& s) {
  if (!in_check(s, 2)) return 0;
  uint16_t v = static_cast<uint16_t>(s.cursor[0] | (s.cursor[1] << 8));
  s.cursor += 2;
  return v;
}
inline uint32_t in_u32_le(stream& s) {
  if (!in_check(s, 4)) return 0;
  uint32_t v = s.cursor[0] | (s.cursor[1] << 8) | (s.cursor[2] << 16) |
               (static_cast<uint32_t>(s.cursor[3]) << 24);
  s.cursor += 4;
  return v;
}
uint16_t in_u16_be(stream& s);
uint32_t in_u32_be(stream& s);
void in_skip(stream& s, size_t n);
// Copies n bytes; on a short stream copies nothing, zero-fills out and sets error.
void in_bytes(stream& s, void* out, size_t n);
// A view of the next n bytes, advancing past them; null (and error) when fewer are left.
const uint8_t* in_view(stream& s, size_t n);

void out_u8(stream& s, uint8_t v);
void out_u16_le(stream& s, uint16_t v);
void out_u16_be(stream& s, uint16_t v);
void out_u32_le(stream& s, uint32_t v);
void out_u32_be(stream& s, uint32_t v);
void out_bytes(stream& s, const void* data, size_t n);
void out_zero(stream& s, size_t n);
// Sets end to cursor: the builder's last step before the send chain.
inline void out_finish(stream& s) { s.end = s.cursor; }
