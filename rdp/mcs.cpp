// SPDX-License-Identifier: Apache-2.0
#include "rdp/mcs.h"

#include <cstring>

#include "rdp/x224.h"
#include "rdp/security.h"
#include "rdp/session_contract.h"


namespace {

constexpr uint32_t METHOD_40BIT = 0x01, METHOD_128BIT = 0x02;
constexpr uint16_t EARLY_ERROR_INFO = 0x0001, EARLY_STRONG_ASYMMETRIC_KEYS = 0x0008;
// The layout of each server keyboard (0 US International, 1 English (US), 2 Danish): a
// server that picks its keymap from it types what the user's keyboard table meant.
constexpr uint32_t KEYBOARD_LAYOUTS[3] = {0x00020409, 0x00000409, 0x00000406};

// The fixed head of the GCC conference-create request up to the client data blocks.
constexpr uint8_t GCC_HEAD[23] = {0x00, 0x05, 0x00, 0x14, 0x7C, 0x00, 0x01, 0x80,
                                  0xFA, 0x00, 0x08, 0x00, 0x10, 0x00, 0x01, 0xC0,
                                  0x00, 0x44, 0x75, 0x63, 0x61, 0x80, 0xEC};

struct depth_code {
  int32_t depth;
  uint16_t code;
};
// The 8 bit entry must stay first, as announced_depth falls back to it: a colour_depth of 32 is
// announced as 8.
constexpr depth_code DEPTH_CODES[] = {{8, 0xCA01}, {15, 0xCA02}, {16, 0xCA03}, {24, 0xCA04}};

// A depth the server cannot be told about is announced as 8 bits per pixel, so the core
// block always carries every field its length promises.
const depth_code& announced_depth() {
  for (const depth_code& d : DEPTH_CODES)
    if (d.depth == colour_depth) return d;
  return DEPTH_CODES[0];
}

void core_data(stream& s) {
  const depth_code& depth = announced_depth();
  out_u16_le(s, 0xC001);
  out_u16_le(s, 212);
  out_u32_le(s, 0x00080001);
  out_u16_le(s, static_cast<uint16_t>(session_opts.desktop_width));
  out_u16_le(s, static_cast<uint16_t>(session_opts.desktop_height));
  out_u16_le(s, 0xCA01);
  out_u16_le(s, 0xAA03);
  out_u32_le(s, keyboard_layout(session_opts.server_keyboard));
  out_u32_le(s, 2600);
  const char(&client)[sizeof session_opts.client_name] = session_opts.client_name;
  size_t n = 2 * strnlen(client, sizeof client - 1);
  if (n > 30) n = 30;
  char name[16] = {};
  std::memcpy(name, client, n / 2);
  put_wide_text(s, name, n);
  out_zero(s, 30 - n);
  out_u32_le(s, 4);   // keyboard type
  out_u32_le(s, 0);   // keyboard subtype
  out_u32_le(s, 12);  // function keys
  out_zero(s, 64);    // IME file name
  out_u16_le(s, depth.code);
  out_u16_le(s, 1);  // client product id
  out_u32_le(s, 0);  // serial number
  out_u16_le(s, static_cast<uint16_t>(depth.depth));
  out_u16_le(s, 7);  // supported colour depths
  // Early capability flags: error info PDUs, and server keys longer than 512 bits.
  out_u16_le(s, EARLY_ERROR_INFO | EARLY_STRONG_ASYMMETRIC_KEYS);
  out_zero(s, 66);
}

// Reads the fixed result fields of a domain PDU; 0 rejects it.
int domain_pdu(stream& s, uint8_t type, uint8_t* first) {
  *first = in_u8(s);
  uint8_t result = in_u8(s);
  // The low two bits of the first byte are flags, not type: 0x2E passes as type 0x2C with bit 1
  // set. Callers get the byte back to test that bit.
  return !s.error && (*first & 0xFC) == type && result == 0;
}

// Walks the server data blocks, giving the security block its own bounded view.
void gcc_server_data(stream& s) {
  in_skip(s, 21);
  // The length before the blocks takes one byte, or two if the high bit of the first is set. Its
  // value is not used.
  if (in_u8(s) & 0x80) in_skip(s, 1);
  while (!s.error && s.cursor < s.end) {
    uint8_t* start = s.cursor;
    uint16_t type = in_u16_le(s);
    uint16_t length = in_u16_le(s);
    // A length of 0 would keep the walk on the same block forever. It stops here without an error,
    // and the caller's test that the cursor reached the end decides.
    if (s.error || length <= 4) return;
    if (length > static_cast<size_t>(s.end - start)) {
      s.error = true;
      return;
    }
    if (type == 0x0C02) {
      stream block = s;
      block.end = start + length;
      server_security_data(block);
    }
    // Counts from the block's start, so unknown blocks are skipped and it does not matter how far
    // the security block was read.
    s.cursor = start + length;
  }
}

}  // namespace

uint32_t keyboard_layout(int server_keyboard) {
  // An unknown number gets layout 0, matching the table translate_char falls back to.
  return server_keyboard >= 0 && server_keyboard <= 2 ? KEYBOARD_LAYOUTS[server_keyboard]
                                                      : KEYBOARD_LAYOUTS[0];
}

int32_t offered_colour_depth() { return announced_depth().depth; }

// n is the text's size in bytes as UTF-16, without the terminator. One character more than n / 2
// is read and written, so text must hold its ending zero at that place.
void put_wide_text(stream& s, const char* text, size_t n) {
  for (size_t i = 0; i < n / 2 + 1; ++i) {
    out_u8(s, static_cast<uint8_t>(text[i]));
    out_u8(s, 0);
  }
}

// Lengths from 128 up use the long form with two bytes: 300 goes out as 82 01 2C. Callers that add
// up sizes rely on this, as a header with a one-byte tag then takes 4 bytes.
void ber_put_header(stream& s, unsigned tag, unsigned length) {
  if (tag > 0xFF)
    out_u16_be(s, static_cast<uint16_t>(tag));
  else
    out_u8(s, static_cast<uint8_t>(tag));
  if (length < 128) {
    out_u8(s, static_cast<uint8_t>(length));
  } else {
    out_u8(s, 0x82);
    out_u16_be(s, static_cast<uint16_t>(length));
  }
}

// Always 4 bytes, even for small values, which keeps the size of the domain parameters fixed.
void ber_put_integer(stream& s, unsigned value) {
  out_u8(s, 0x02);
  out_u8(s, 0x02);
  out_u16_be(s, static_cast<uint16_t>(value));
}

void ber_put_domain_parameters(stream& s, unsigned channels, unsigned users, unsigned tokens,
                               unsigned pdu_size) {
  const unsigned values[8] = {channels, users, tokens, 1, 0, 1, pdu_size, 2};
  out_u8(s, 0x30);
  // Eight integers of 4 bytes each make 0x20; with these two header bytes a parameter set takes
  // 34.
  out_u8(s, 0x20);
  for (unsigned v : values) ber_put_integer(s, v);
}

// The cursor moves on and length is set even when the tag does not match; only the return value
// tells.
int ber_get_header(stream& s, unsigned tag, unsigned* length) {
  unsigned read_tag = tag > 0xFF ? in_u16_be(s) : in_u8(s);
  unsigned len = in_u8(s);
  // With the high bit set, the low seven bits count the length bytes that follow: 82 01 2C reads
  // as 300.
  if (len & 0x80) {
    unsigned count = len & 0x7F;
    len = 0;
    for (unsigned i = 0; i < count; ++i) len = (len << 8) | in_u8(s);
  }
  *length = len;
  return !s.error && read_tag == tag;
}

void gcc_client_data(stream& s) {
  out_bytes(s, GCC_HEAD, sizeof GCC_HEAD);
  core_data(s);
  out_u16_le(s, 0xC004);  // cluster data
  out_u16_le(s, 12);
  out_u32_le(s, 9);
  out_u32_le(s, 0);
  out_u16_le(s, 0xC002);  // security data
  out_u16_le(s, 12);
  // 40-bit RC4 only for old servers, when the settings allow it.
  out_u32_le(s, session_opts.allow_40bit ? METHOD_40BIT | METHOD_128BIT : METHOD_128BIT);
  out_u32_le(s, 0);
  // Sets the end of the stream, from which mcs_connect_initial works out the length of this data.
  out_finish(s);
}

void mcs_disconnect_ultimatum() {
  // Disconnect provider ultimatum, reason rn-user-requested, in its aligned PER form.
  constexpr uint8_t ULTIMATUM[2] = {0x21, 0x80};
  stream& s = x224_begin(sizeof ULTIMATUM);
  out_bytes(s, ULTIMATUM, sizeof ULTIMATUM);
  out_finish(s);
  x224_send(s);
}

int start_connection(const char* host_text) {
  stream_allocate(gcc_stream, 512);
  gcc_stream.cursor = gcc_stream.data;
  // Built before connecting, so the request carries the client name, colour depth and options as
  // they are now. It takes 23 + 212 + 12 + 12 = 259 bytes of the 512.
  gcc_client_data(gcc_stream);
  connect_to_host_text(host_text);
  return 1;
}

void mcs_connect_initial(stream& gcc) {
  unsigned length = static_cast<unsigned>(gcc.end - gcc.data);
  // 115 is 9 bytes of selectors, three parameter sets of 34 and a 4-byte header before the GCC
  // data; the outer header adds 5. Both headers have these sizes only in the long length form, so
  // the GCC data must be at least 128 bytes.
  stream& s = x224_begin(length + 115 + 5);
  ber_put_header(s, 0x7F65, length + 115);
  constexpr uint8_t selectors[9] = {0x04, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0xFF};
  out_bytes(s, selectors, sizeof selectors);
  // The order is fixed by the protocol: target, minimum and maximum parameters.
  ber_put_domain_parameters(s, 34, 2, 0, 0xFFFF);
  ber_put_domain_parameters(s, 1, 1, 1, 0x420);
  ber_put_domain_parameters(s, 0xFFFF, 0xFC17, 0xFFFF, 0xFFFF);
  ber_put_header(s, 0x04, length);
  out_bytes(s, gcc.data, length);
  out_finish(s);
  x224_send(s);
}

receive_result mcs_connect_response() {
  receive_result r = x224_receive_data();
  if (r != RECEIVE_WHOLE) return r;
  // Clears what an earlier connection left before this response's security block is read.
  security_clear();
  stream& s = in_stream;
  unsigned length = 0;
  ber_get_header(s, 0x7F66, &length);
  ber_get_header(s, 0x0A, &length);
  // The result value must be 0, which means the server accepted the connection.
  if (in_u8(s) != 0 || s.error) return RECEIVE_REJECTED;
  ber_get_header(s, 0x02, &length);
  in_skip(s, length);
  ber_get_header(s, 0x30, &length);
  in_skip(s, length);
  ber_get_header(s, 0x04, &length);
  gcc_server_data(s);
  // The server blocks must end exactly where the PDU does; bytes left over reject it.
  if (!s.error && s.cursor == s.end) return RECEIVE_WHOLE;
  security_clear();  // nothing of a refused response is used
  return RECEIVE_REJECTED;
}

// This request has no confirm, so nothing is received before the attach request.
void mcs_erect_domain() {
  stream& s = x224_begin(5);
  out_u8(s, 0x04);
  out_u16_be(s, 1);  // sub-height
  out_u16_be(s, 1);  // sub-interval
  out_finish(s);
  x224_send(s);
}

void mcs_attach_user() {
  stream& s = x224_begin(1);
  out_u8(s, 0x28);
  out_finish(s);
  x224_send(s);
}

receive_result mcs_attach_confirm() {
  receive_result r = x224_receive_data();
  if (r != RECEIVE_WHOLE) return r;
  stream& s = in_stream;
  uint8_t first = 0;
  if (!domain_pdu(s, 0x2C, &first)) return RECEIVE_REJECTED;
  // Bit 1 says that a user id follows; without it the present id is kept.
  uint16_t user = (first & 2) ? in_u16_be(s) : mcs_user_id;
  if (s.error || s.cursor != s.end) return RECEIVE_REJECTED;
  // Stored only after the length check, so a rejected confirm leaves the old id in place.
  mcs_user_id = user;
  return RECEIVE_WHOLE;
}

void mcs_join_channel(uint16_t channel) {
  stream& s = x224_begin(5);
  out_u8(s, 0x38);
  out_u16_be(s, mcs_user_id);
  out_u16_be(s, channel);
  out_finish(s);
  x224_send(s);
}

receive_result mcs_join_confirm() {
  receive_result r = x224_receive_data();
  if (r != RECEIVE_WHOLE) return r;
  stream& s = in_stream;
  uint8_t first = 0;
  if (!domain_pdu(s, 0x3C, &first)) return RECEIVE_REJECTED;
  // User id and requested channel take 4 bytes; with bit 1 set the joined channel adds 2.
  in_skip(s, (first & 2) ? 6 : 4);
  return !s.error && s.cursor == s.end ? RECEIVE_WHOLE : RECEIVE_REJECTED;
}

// Leaves 8 bytes free for the header, because the payload's length is not known yet. mcs_send_data
// returns to mcs_mark and fills them.
stream& mcs_begin_data(unsigned length) {
  stream& s = x224_begin(length + 8);
  s.mcs_mark = s.cursor;
  s.cursor += 8;
  return s;
}

void mcs_send_data(stream& s, uint16_t channel) {
  // Relies on s.end, so the payload must be finished before this call.
  unsigned length = static_cast<unsigned>(s.end - s.mcs_mark - 8);
  s.cursor = s.mcs_mark;
  out_u8(s, 0x64);
  out_u16_be(s, mcs_user_id);
  out_u16_be(s, channel);
  out_u8(s, 0x70);
  // The high bit marks a two-byte length: a payload of 300 bytes is sent as 0x812C.
  out_u16_be(s, static_cast<uint16_t>(length | 0x8000));
  x224_send(s);
}

receive_result mcs_receive_data() {
  receive_result r = x224_receive_data();
  if (r != RECEIVE_WHOLE) return r;
  stream& s = in_stream;
  if ((in_u8(s) & 0xFC) != 0x68) return RECEIVE_REJECTED;
  in_skip(s, 2);  // initiator
  in_u16_be(s);   // channel: nothing dispatches on it
  in_skip(s, 1);  // priority and segmentation
  // Only the size of the length field matters here; its value is dropped. The cursor is then at
  // the payload for the layer above.
  if (in_u8(s) & 0x80) in_skip(s, 1);
  return s.error ? RECEIVE_REJECTED : RECEIVE_WHOLE;
}
