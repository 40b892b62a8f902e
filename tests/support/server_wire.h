// SPDX-License-Identifier: Apache-2.0
// Byte helpers of the scripted server, and what its licensing phase shares with the
// connection sequence. Test support only; server thread.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/scripted_server.h"

// Byte by byte: GCC 12 reports false bounds errors for an initializer-list insert here.
inline void put16le(byte_vector& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
inline void put16be(byte_vector& v, uint16_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}
inline void put32le(byte_vector& v, uint32_t x) {
  put16le(v, uint16_t(x));
  put16le(v, uint16_t(x >> 16));
}

// A bounded reader over received bytes: a read past the end yields zero and sets bad.
struct wire_reader {
  const uint8_t* p;
  const uint8_t* end;
  bool bad = false;
  explicit wire_reader(const byte_vector& v) : p(v.data()), end(v.data() + v.size()) {}
  size_t left() const { return size_t(end - p); }
  const uint8_t* bytes(size_t n) {
    if (n > left()) {
      bad = true;
      p = end;
      return nullptr;
    }
    const uint8_t* at = p;
    p += n;
    return at;
  }
  void skip(size_t n) { bytes(n); }
  uint8_t u8() {
    const uint8_t* b = bytes(1);
    return b ? b[0] : 0;
  }
  uint16_t u16le() {
    const uint8_t* b = bytes(2);
    return b ? uint16_t(b[0] | b[1] << 8) : 0;
  }
  uint16_t u16be() {
    const uint8_t* b = bytes(2);
    return b ? uint16_t(b[0] << 8 | b[1]) : 0;
  }
  uint32_t u32le() {
    const uint8_t* b = bytes(4);
    return b ? uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24) : 0;
  }
};

inline std::string hex(const byte_vector& v) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < v.size() && i < 600; ++i) {
    s += digits[v[i] >> 4];
    s += digits[v[i] & 15];
  }
  if (v.size() > 600) s += "...";
  return s;
}

// From the connection sequence, for the licensing phase.
int server_read_secure(scripted_server& s, client_pdu& p);
int server_send_secure(scripted_server& s, uint32_t flags, const byte_vector& body);
void server_fail(scripted_server& s, const std::string& what);
byte_vector server_certificate();  // of the 512-bit key
// The server's key pair, and the certificate its connect-response carries.
const server_key_pair& server_key_of(const scripted_server& s);
byte_vector server_certificate_of(const scripted_server& s);
// The licensing exchange of config.licensing; 0 when the connection must end.
int server_licensing_phase(scripted_server& s);
