// SPDX-License-Identifier: Apache-2.0
#include "rdp/x224.h"

#include <algorithm>
#include <cstring>

#include "net/host_text.h"
#include "net/net_worker.h"
#include "net/reassembly.h"
#include "rdp/connection.h"
#include "wire/packet_length.h"

namespace {

// Wraps outgoing data in TPKT and X.224 headers and takes whole packets out of the reassembly
// buffer. A sender calls x224_begin, writes its body, sets the end and calls x224_send, which
// fills in the header once the length is known. Receiving peeks at four bytes, works out the
// packet length and removes the packet only when all of it has arrived; the other receive
// functions filter that result. Both directions use shared streams, which framing_reset allocates
// before a connection is requested.
constexpr uint8_t TPKT_VERSION = 0x03;
constexpr uint8_t TPDU_DATA = 0xF0;
constexpr char COOKIE_PREFIX[] = "Cookie: mstshash=";
constexpr uint8_t DISCONNECT_REQUEST[11] = {0x03, 0x00, 0x00, 0x0B, 0x06, 0x80,
                                            0x00, 0x00, 0x00, 0x00, 0x00};

}  // namespace

// REASSEMBLY_SIZE goes in as the limit; x224_receive treats a result of 0 or less as a broken
// stream.
int x224_packet_length(const uint8_t* head, size_t have, unsigned* header_size) {
  return packet_length(head, have, header_size, REASSEMBLY_SIZE);
}

stream& x224_begin(unsigned length) {
  stream& s = out_stream_begin(length + 7);
  // The mark remembers where the 7 header bytes go; the caller's body starts right behind them.
  s.x224_mark = s.cursor;
  s.cursor += 7;
  return s;
}

void x224_send(stream& s) {
  // Needs s.end set by the caller. The total includes the header: a 100-byte body gives 107, sent
  // as 00 6B.
  unsigned total = static_cast<unsigned>(s.end - s.x224_mark);
  s.cursor = s.x224_mark;
  out_u8(s, TPKT_VERSION);
  out_u8(s, 0);
  out_u16_be(s, static_cast<uint16_t>(total));
  // Counts the header bytes that follow it: the TPDU code and the end mark.
  out_u8(s, 2);  // length indicator
  out_u8(s, TPDU_DATA);
  out_u8(s, 0x80);  // end of TSDU
  stream_transmit(s);
}

void stream_transmit(stream& s) {
  if (net_state.active && net_state.connected)
    net_send(s.data, static_cast<size_t>(s.end - s.data));
}

namespace {

// The connection request TPDU with its cookie line, cut to what fits out; its length.
size_t connection_request(const char* cookie, uint8_t (&out)[NET_FIRST_BYTES_MAX]) {
  // The 30 is 11 bytes of head, 17 of prefix and 2 for the line end. A cookie of 3 characters
  // gives a total of 33 and a length indicator of 28. Each length is stored in a single byte, so
  // the total must stay within 255.
  size_t n = std::min(std::strlen(cookie), sizeof out - 30);
  size_t total = n + 30;
  uint8_t head[] = {TPKT_VERSION, 0, 0, static_cast<uint8_t>(total), static_cast<uint8_t>(total - 5),
                    0xE0, 0, 0, 0, 0, 0};  // connection request; references 0, class 0
  std::memcpy(out, head, sizeof head);
  std::memcpy(out + sizeof head, COOKIE_PREFIX, sizeof COOKIE_PREFIX - 1);
  std::memcpy(out + sizeof head + sizeof COOKIE_PREFIX - 1, cookie, n);
  out[total - 2] = 0x0D;
  out[total - 1] = 0x0A;
  return total;
}

}  // namespace

void x224_connection_request(const char* cookie) {
  uint8_t request[NET_FIRST_BYTES_MAX];
  size_t total = connection_request(cookie, request);
  // Sent by the worker with the connection opened ahead: counted, not sent again.
  if (net_state.first_bytes_sent.exchange(0)) {
    bytes_sent += total;
    return;
  }
  stream& s = out_stream_begin(static_cast<unsigned>(total));
  out_bytes(s, request, total);
  out_finish(s);
  stream_transmit(s);
}

void x224_disconnect_request() {
  stream& s = out_stream_begin(sizeof DISCONNECT_REQUEST);
  out_bytes(s, DISCONNECT_REQUEST, sizeof DISCONNECT_REQUEST);
  out_finish(s);
  stream_transmit(s);
}

// Works in two steps. With a null s it copies the first 4 bytes and leaves them in the buffer;
// with a stream it appends count more and removes the whole packet.
receive_result reassembly_take(stream* s, unsigned count) {
  if (!session_active || reassembly_fill <= 4) return RECEIVE_INCOMPLETE;
  stream& in = in_stream;
  if (!s) {
    stream_grow(in, count);
    in.cursor = in.end = in.data;
    in.error = false;
    std::memcpy(in.end, reassembly_front(), 4);
    in.end += 4;
    return RECEIVE_WHOLE;
  }
  unsigned held = static_cast<unsigned>(in.end - in.data);
  stream_grow(in, held + count);
  // Nothing has been removed yet, so a later call starts again from the same 4 bytes. For a
  // 100-byte packet count is 96, and with 99 bytes held the answer is incomplete.
  if (4 + count > reassembly_fill) return RECEIVE_INCOMPLETE;
  std::memcpy(in.end, reassembly_front() + 4, count);
  in.end += count;
  reassembly_remove(4 + count);
  return RECEIVE_WHOLE;
}

receive_result x224_receive(uint8_t* code) {
  for (;;) {
    if (reassembly_take(nullptr, 4) != RECEIVE_WHOLE) return RECEIVE_INCOMPLETE;
    stream& s = in_stream;
    const uint8_t first = s.data[0];
    unsigned header = 0;
    int length = x224_packet_length(s.data, 4, &header);
    if (length <= 0) return RECEIVE_BROKEN;
    s.cursor = s.data + header;
    if (reassembly_take(&s, static_cast<unsigned>(length) - 4) != RECEIVE_WHOLE)
      return RECEIVE_INCOMPLETE;
    // The low two bits tell the framings apart: a TPKT starts with 0x03, a fast-path PDU has both
    // clear. The header byte is kept because its upper bits carry flags the receiver needs.
    if ((first & 3) == 0) {
      x224_fastpath_header = first;
      return RECEIVE_FASTPATH;
    }
    in_skip(s, 1);  // length indicator
    uint8_t tpdu = in_u8(s);
    // A data TPDU has one byte after its code; the others have five, two 2-byte references and a
    // class or reason.
    in_skip(s, tpdu == TPDU_DATA ? 1 : 5);
    // A TPKT too short for its own X.224 header is taken out and refused.
    if (s.error) return RECEIVE_REJECTED;
    if (code) *code = tpdu;
    return RECEIVE_WHOLE;
  }
}

// Only a whole X.224 packet is checked for its code; a fast-path result passes through unchanged.
receive_result x224_receive_data() {
  uint8_t code = 0;
  receive_result r = x224_receive(&code);
  if (r == RECEIVE_WHOLE && code != TPDU_DATA) return RECEIVE_REJECTED;
  return r;
}

// x224_receive has already removed a fast-path PDU when it reports one, so looping discards it and
// moves on.
receive_result x224_receive_slow_path(uint8_t* code) {
  for (;;) {
    receive_result r = x224_receive(code);
    if (r != RECEIVE_FASTPATH) return r;
  }
}

void open_ahead_to_host_text(const char* text, const char* cookie) {
  char host[HOST_NAME_SIZE];
  int port;
  if (parse_host_text(text, host, &port) != HOST_TEXT_OK) return;
  uint8_t request[NET_FIRST_BYTES_MAX];
  net_open_ahead(host, port, request, connection_request(cookie, request));
}

int connect_to_host_text(const char* text) {
  char host[HOST_NAME_SIZE];
  int port;
  if (parse_host_text(text, host, &port) != HOST_TEXT_OK) return 0;
  // Runs after the text has parsed, so a bad host leaves the buffers alone, and before the
  // connect, so no old bytes precede the new connection's.
  framing_reset();
  net_request_connect(host, port);
  return 1;
}

void framing_reset() {
  reassembly_reset();
  stream_allocate(out_stream, 4096);
  stream_allocate(in_stream, 4096);
  in_stream.cursor = in_stream.end = in_stream.data;
  in_stream.error = false;
}
