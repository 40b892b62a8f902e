// SPDX-License-Identifier: Apache-2.0
// The scripted server's licensing exchange (preamble version 2.0): license request, the
// client's new license request, then the valid-client alert or a platform challenge, its
// response and a new license. Licensing PDUs travel with the licence flag, unencrypted.
#include <algorithm>

#include "tests/support/server_keys.h"
#include "tests/support/server_wire.h"

namespace {

constexpr uint32_t SEC_LICENSE = 0x0080;
constexpr uint8_t LICENSE_REQUEST = 0x01, PLATFORM_CHALLENGE = 0x02, NEW_LICENSE = 0x03,
                  NEW_LICENSE_REQUEST = 0x13, PLATFORM_CHALLENGE_RESPONSE = 0x15,
                  ERROR_ALERT = 0xFF;
// The closing zero belongs to the challenge: all 10 bytes are encrypted, covered by the MAC and
// looked for in the client's response.
const byte_vector challenge_text = {'T', 'E', 'S', 'T', 'O', 'R', 'V', 'I', 'N', 0};

// Widens each byte to a 16-bit little-endian unit. The unit is written before the zero test, so
// the terminator is included: "A02" gives 8 bytes, 41 00 30 00 32 00 00 00.
byte_vector wide(const char* text) {
  byte_vector v;
  for (const char* c = text;; ++c) {
    put16le(v, uint16_t(uint8_t(*c)));
    if (!*c) return v;
  }
}

// The length field has 16 bits, so data must stay below 65536 bytes; put_counted writes a 32-bit
// length and no type.
void put_blob(byte_vector& v, uint16_t type, const byte_vector& data) {
  put16le(v, type);
  put16le(v, uint16_t(data.size()));
  v.insert(v.end(), data.begin(), data.end());
}

void put_counted(byte_vector& v, const byte_vector& data) {
  put32le(v, uint32_t(data.size()));
  v.insert(v.end(), data.begin(), data.end());
}

int send_licence(scripted_server& s, uint8_t type, const byte_vector& body) {
  byte_vector p;
  p.reserve(body.size() + 4);  // one allocation; spares GCC 12 a false bounds error too
  p.push_back(type);
  p.push_back(0x02);
  // The size counts the 4 preamble bytes as well, the same rule read_licence applies to the
  // client's PDUs.
  put16le(p, uint16_t(body.size() + 4));
  p.insert(p.end(), body.begin(), body.end());
  return server_send_secure(s, SEC_LICENSE, p);
}

// Fixed bytes A0 to BF, because licence_keys calls this again and must get the very random that
// went out in the license request.
byte_vector licence_server_random() {
  byte_vector r(32);
  for (int i = 0; i < 32; ++i) r[i] = uint8_t(0xA0 + i);
  return r;
}

int send_licence_request(scripted_server& s) {
  byte_vector b = licence_server_random();
  put32le(b, 0x00060000);
  put_counted(b, wide("Orvin Test"));
  put_counted(b, wide("A02"));
  put_blob(b, 0x000D, {1, 0, 0, 0});
  put_blob(b, 0x0003, server_certificate_of(s));
  put32le(b, 1);
  const char* scope = "microsoft.com";
  put_blob(b, 0x000E, byte_vector(scope, scope + 14));
  return send_licence(s, LICENSE_REQUEST, b);
}

// The licensing PDU of the client, its preamble checked; body after the preamble.
int read_licence(scripted_server& s, uint8_t want, byte_vector& body) {
  client_pdu p;
  if (!server_read_secure(s, p)) return 0;
  wire_reader r(p.payload);
  uint8_t type = r.u8();
  r.skip(1);
  uint16_t size = r.u16le();
  // A payload under 4 bytes sets r.bad; otherwise the size field must equal the whole payload, so
  // a 20-byte body needs 24.
  if (!(p.security_flags & SEC_LICENSE) || type != want || r.bad || size != p.payload.size()) {
    server_fail(s, "expected licensing PDU " + std::to_string(want) + ": " + hex(p.payload));
    return 0;
  }
  body.assign(r.p, r.end);
  return 1;
}

// Returns 0 when the length runs past the end. A header cut short reads as zeros and can still
// return 1 with empty data, so callers also check types, sizes or what follows.
int read_blob(wire_reader& r, uint16_t* type, byte_vector& data) {
  *type = r.u16le();
  uint16_t length = r.u16le();
  const uint8_t* at = r.bytes(length);
  if (!at) return 0;
  data.assign(at, at + length);
  return 1;
}

std::string text_of(const byte_vector& v) {
  std::string t(v.begin(), v.end());
  return t.substr(0, t.find('\0'));
}

int read_new_licence_request(scripted_server& s) {
  byte_vector body, secret, user, machine;
  if (!read_licence(s, NEW_LICENSE_REQUEST, body)) return 0;
  wire_reader r(body);
  uint32_t algorithm = r.u32le();
  r.skip(4);
  const uint8_t* random = r.bytes(32);
  uint16_t t1 = 0, t2 = 0, t3 = 0;
  int ok = random && read_blob(r, &t1, secret) && read_blob(r, &t2, user) &&
           read_blob(r, &t3, machine);
  const server_key_pair& key = server_key_of(s);
  if (!ok || algorithm != 1 || t1 != 0x0002 || secret.size() != key.bytes + 8 || t2 != 0x000F ||
      t3 != 0x0010 || r.left() != 0) {
    server_fail(s, "new license request " + hex(body));
    return 0;
  }
  secret.resize(key.bytes);
  byte_vector plain = server_rsa_le(secret, byte_vector(key.private_exponent,
                                                        key.private_exponent + key.bytes),
                                    byte_vector(key.modulus, key.modulus + key.bytes));
  if (plain.size() != key.bytes ||
      std::any_of(plain.begin() + 48, plain.end(), [](uint8_t b) { return b; })) {
    server_fail(s, "premaster secret does not decrypt to 48 bytes");
    return 0;
  }
  plain.resize(48);
  std::lock_guard<std::mutex> g(s.lock);
  s.licence_premaster = plain;
  s.licence_client_random.assign(random, random + 32);
  s.licence_user = text_of(user);
  s.licence_machine = text_of(machine);
  return 1;
}

int send_valid_client(scripted_server& s) {
  byte_vector b;
  put32le(b, 7);  // STATUS_VALID_CLIENT
  put32le(b, 2);  // no state transition
  put_blob(b, 0x0004, {});
  return send_licence(s, ERROR_ALERT, b);
}

// Needs the premaster secret and client random that read_new_licence_request stored. Takes s.lock,
// so the caller must not hold it.
server_licence_keys licence_keys(scripted_server& s) {
  std::lock_guard<std::mutex> g(s.lock);
  return server_licence_derive(s.licence_premaster, s.licence_client_random,
                               licence_server_random());
}

// A response is the challenge itself, or a response record carrying it.
bool response_holds_challenge(const byte_vector& response) {
  if (response == challenge_text) return true;
  return std::search(response.begin(), response.end(), challenge_text.begin(),
                     challenge_text.end()) != response.end();
}

int check_challenge_response(scripted_server& s, const server_licence_keys& k) {
  byte_vector body, response, hwid;
  if (!read_licence(s, PLATFORM_CHALLENGE_RESPONSE, body)) return 0;
  wire_reader r(body);
  uint16_t t1 = 0, t2 = 0;
  int ok = read_blob(r, &t1, response) && read_blob(r, &t2, hwid);
  const uint8_t* mac = r.bytes(16);
  if (!ok || !mac || r.left() != 0 || hwid.size() != 20) {
    server_fail(s, "platform challenge response " + hex(body));
    return 0;
  }
  // Response and hardware id are each decrypted from a fresh RC4 state, not as one continued
  // stream. The MAC covers the two plaintexts joined in that order.
  byte_vector plain = server_rc4_once(k.crypt_key, response);
  byte_vector sealed = plain;
  byte_vector hwid_plain = server_rc4_once(k.crypt_key, hwid);
  sealed.insert(sealed.end(), hwid_plain.begin(), hwid_plain.end());
  bool good = server_licence_mac(k.mac_salt, sealed) == byte_vector(mac, mac + 16) &&
              response_holds_challenge(plain);
  if (!good) server_fail(s, "platform challenge response MAC or content wrong: " + hex(plain));
  // Reached on a wrong MAC or content too, which records false; a malformed PDU returned earlier
  // and leaves the flag untouched.
  std::lock_guard<std::mutex> g(s.lock);
  s.licence_response_ok = good;
  return good;
}

int send_challenge(scripted_server& s, const server_licence_keys& k) {
  byte_vector b;
  put32le(b, 0);
  put_blob(b, 0x0009, server_rc4_once(k.crypt_key, challenge_text));
  // The MAC is taken over the plaintext, not over the encrypted blob.
  byte_vector mac = server_licence_mac(k.mac_salt, challenge_text);
  b.insert(b.end(), mac.begin(), mac.end());
  return send_licence(s, PLATFORM_CHALLENGE, b);
}

// Here info comes to 80 bytes: 4 for the version, then 18, 26, 12 and 20 for the counted fields.
// With the blob header and the MAC the body is 100 bytes, and the preamble's size field says 104.
int send_new_licence(scripted_server& s, const server_licence_keys& k) {
  byte_vector info;
  put32le(info, 0x00060000);
  const char* scope = "microsoft.com";
  put_counted(info, byte_vector(scope, scope + 14));
  put_counted(info, wide("Orvin Test"));
  put_counted(info, wide("A02"));
  put_counted(info, byte_vector(16, 0x5A));
  byte_vector b;
  put_blob(b, 0x0009, server_rc4_once(k.crypt_key, info));
  byte_vector mac = server_licence_mac(k.mac_salt, info);
  b.insert(b.end(), mac.begin(), mac.end());
  return send_licence(s, NEW_LICENSE, b);
}

}  // namespace

// Skipping sends nothing and counts as success. Any setting other than skip or valid client runs
// the full challenge. The keys can be derived only once the client's request has been read, and
// the same pair then serves all three remaining steps, the first failure ending the chain.
int server_licensing_phase(scripted_server& s) {
  if (s.config.licensing == LICENSING_SKIP) return 1;
  if (!send_licence_request(s) || !read_new_licence_request(s)) return 0;
  if (s.config.licensing == LICENSING_VALID_CLIENT) return send_valid_client(s);
  server_licence_keys k = licence_keys(s);
  return send_challenge(s, k) && check_challenge_response(s, k) && send_new_licence(s, k);
}
