// SPDX-License-Identifier: Apache-2.0
// The scripted server's connection sequence, from accept to the running session. The
// packet layouts are those of the published protocol; what the client sends is checked
// field by field and every failed check lands in `errors`.
#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "tests/support/server_keys.h"
#include "tests/support/server_wire.h"

namespace {

// Plays the server's side of a remote desktop connection on one thread, one client at a time.
// serve runs the phases in a fixed order, and a phase that returns 0 ends the connection. Reading
// climbs from read_tpkt through read_data and read_send_data to read_secure, which decrypts,
// checks and logs; sending goes down through send_secure or send_fastpath to send_raw. Each
// direction has an RC4 stream that moves on with every encrypted packet, so packets must be built
// in the order they go out. The test thread shares the log, the errors and the pending updates
// under the lock.
constexpr uint32_t SEC_EXCHANGE = 0x0001, SEC_ENCRYPTED = 0x0008, SEC_INFO = 0x0040,
                   SEC_LICENSE = 0x0080;
constexpr uint16_t IO_CHANNEL_ID = 1003, SERVER_CHANNEL = 1002;

byte_vector key_bytes(const uint8_t* p, size_t n) { return byte_vector(p, p + n); }


// Takes the lock itself, and the mutex is not recursive: calling this with the lock held would
// hang. Callers therefore lock only after their last check.
void fail(scripted_server& s, const std::string& what) {
  std::lock_guard<std::mutex> g(s.lock);
  s.errors.push_back("connection " + std::to_string(s.connection_index) + ": " + what);
}

int send_raw(scripted_server& s, const byte_vector& bytes);

// Moves to a stage; 0 when the test asked the connection to be cut there. The cut leaves
// the first 6 bytes of a 32-byte packet behind, so the client holds a partial packet.
int reach(scripted_server& s, int stage) {
  s.stage = stage;
  // connection_index counts from 0, so faulty_connections 2 cuts connections 0 and 1 and lets
  // connection 2 run through.
  if (s.config.close_at != stage || s.connection_index >= s.config.faulty_connections) return 1;
  send_raw(s, {0x03, 0x00, 0x00, 0x20, 0x02, 0xF0});
  // Leaves the client time to read the partial packet before the caller closes the socket.
  usleep(50000);
  return 0;
}

// ---- reading what the client sends ----------------------------------------------------

int read_exact(scripted_server& s, uint8_t* out, size_t n) {
  // One deadline for all n bytes, not a fresh one for each recv, so a client that trickles bytes
  // still runs out of time.
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(s.config.read_timeout_ms);
  size_t got = 0;
  while (got < n) {
    if (s.stop || std::chrono::steady_clock::now() > deadline) return 0;
    pollfd p{s.socket, POLLIN, 0};
    // The short poll makes the loop look at stop and the deadline about every 20 ms while nothing
    // arrives.
    if (poll(&p, 1, 20) <= 0) continue;
    ssize_t r = recv(s.socket, out + got, n - got, 0);
    if (r <= 0) return 0;
    got += size_t(r);
  }
  return 1;
}

// One whole TPKT packet of the client; 0 on close, time-out or a packet that is no TPKT.
int read_tpkt(scripted_server& s, byte_vector& packet) {
  packet.assign(4, 0);
  if (!read_exact(s, packet.data(), 4)) return 0;
  if (packet[0] != 3) {
    fail(s, "client packet does not start with a TPKT header: " + hex(packet));
    return 0;
  }
  // The length is high byte first and counts the 4 header bytes: 01 82 is 386, a payload of 379
  // bytes behind 7 bytes of headers.
  size_t length = size_t(packet[2]) << 8 | packet[3];
  // Seven is the TPKT header plus the three bytes read_data looks at, which it indexes without a
  // check of its own.
  if (length < 7) {
    fail(s, "TPKT length below 7");
    return 0;
  }
  packet.resize(length);
  if (!read_exact(s, packet.data() + 4, length - 4)) return 0;
  // Kept whole because phase_security stores the packet that carried the client random.
  s.last_tpkt = packet;
  return 1;
}

// The payload of one data TPDU; a disconnect request or any other TPDU gives 0.
int read_data(scripted_server& s, byte_vector& payload) {
  byte_vector packet;
  if (!read_tpkt(s, packet)) return 0;
  // A disconnect request is logged as the whole packet, headers included, unlike the other
  // entries, which hold the decrypted or plain payload. The 0 returned ends the connection without
  // an error entry.
  if (packet[5] == 0x80) {
    ++s.disconnect_requests;
    std::lock_guard<std::mutex> g(s.lock);
    client_pdu p;
    p.connection = s.connection_index;
    p.payload = packet;
    s.log.push_back(p);
    return 0;
  }
  if (packet[5] != 0xF0 || packet[4] != 2 || packet[6] != 0x80) {
    ++s.stray_tpdus;
    fail(s, "expected a data TPDU, got " + hex(packet));
    return 0;
  }
  payload.assign(packet.begin() + 7, packet.end());
  // The user's disconnect announces itself first (disconnect provider ultimatum, user
  // requested); the disconnect request follows it.
  if (payload == byte_vector{0x21, 0x80}) {
    ++s.ultimatums;
    // The ultimatum is only counted; the result is that of the packet behind it, normally 0 for
    // the disconnect request.
    return read_data(s, payload);
  }
  return 1;
}

// A client that closes gives 0 with no error from here; only a packet with other bytes is recorded
// as a mismatch.
int expect_bytes(scripted_server& s, const char* what, const byte_vector& want) {
  byte_vector got;
  if (!read_data(s, got)) return 0;
  if (got != want) {
    fail(s, std::string(what) + ": got " + hex(got) + ", want " + hex(want));
    return 0;
  }
  return 1;
}

// The user data of one send-data request on the I/O channel.
int read_send_data(scripted_server& s, byte_vector& user_data) {
  byte_vector p;
  if (!read_data(s, p)) return 0;
  wire_reader r(p);
  uint8_t type = r.u8();
  uint16_t initiator = r.u16be(), channel = r.u16be();
  uint8_t priority = r.u8();
  unsigned length = r.u8();
  // A length with its top bit set goes on in a second byte: 81 9A is 410. Below 0x80 one byte is
  // all. Either way it must equal what is left of the packet.
  if (length & 0x80) length = (length & 0x7F) << 8 | r.u8();
  if (r.bad || type != 0x64 || initiator != s.config.user_id || channel != IO_CHANNEL_ID ||
      priority != 0x70 || length != r.left()) {
    fail(s, "bad send-data request: " + hex(p));
    return 0;
  }
  user_data.assign(r.p, r.end);
  return 1;
}

// Keys are named from the client's side, so the server decrypts with client_encrypt. Packets 1 to
// 4096 use one key; packet 4097 finds the count at 4096, derives the next key from the first and
// the current one, and restarts RC4. Both ends must renew at the same packet or everything after
// it is garbled.
void server_decrypt(scripted_server& s, uint8_t* data, size_t n) {
  if (s.decrypt_count == 4096) {
    s.decrypt_key = server_key_update(s.keys.client_encrypt, s.decrypt_key);
    server_rc4_key(s.decrypt_rc4, s.decrypt_key.data(), s.decrypt_key.size());
    s.decrypt_count = 0;
  }
  server_rc4_apply(s.decrypt_rc4, data, n);
  ++s.decrypt_count;
}

// The mirror of server_decrypt with its own key and count, so the two directions renew
// independently of each other.
void server_encrypt(scripted_server& s, uint8_t* data, size_t n) {
  if (s.encrypt_count == 4096) {
    s.encrypt_key = server_key_update(s.keys.client_decrypt, s.encrypt_key);
    server_rc4_key(s.encrypt_rc4, s.encrypt_key.data(), s.encrypt_key.size());
    s.encrypt_count = 0;
  }
  server_rc4_apply(s.encrypt_rc4, data, n);
  ++s.encrypt_count;
}

// Splits an input PDU body into its events.
void read_input_events(client_pdu& p, wire_reader r) {
  uint16_t count = r.u16le();
  r.skip(2);
  // An event takes 12 bytes: 4 skipped, then four 16-bit fields. The second condition stops the
  // loop at the end of the data when count claims more events than there are.
  for (unsigned i = 0; i < count && r.left() >= 12; ++i) {
    r.skip(4);
    client_input_event e;
    e.message_type = r.u16le();
    e.flags = r.u16le();
    e.param1 = r.u16le();
    e.param2 = r.u16le();
    p.events.push_back(e);
  }
}

void classify_share(client_pdu& p) {
  wire_reader r(p.payload);
  uint16_t total = r.u16le(), type = r.u16le();
  r.skip(2);
  // A payload too short for the header, or shorter than its own total, leaves the types at their
  // defaults; it is logged all the same.
  if (r.bad || total < 6 || total > p.payload.size()) return;
  // The low four bits are the type, the rest a version: 0x17 gives 7, a data PDU.
  p.share_type = type & 0x0F;
  if (p.share_type != 7) return;
  // Passes the share id, two single bytes and a 16-bit length, the fields send_data_pdu writes
  // ahead of the type.
  r.skip(8);
  p.data_type = r.u8();
  r.skip(3);
  if (!r.bad && p.data_type == 0x1C) read_input_events(p, r);
}

// One security-layer PDU of the client, decrypted and its MAC checked; logged.
int read_secure(scripted_server& s, client_pdu& p) {
  byte_vector u;
  if (!read_send_data(s, u)) return 0;
  wire_reader r(u);
  p = client_pdu{};
  p.connection = s.connection_index;
  p.security_flags = r.u32le();
  if (r.bad) return fail(s, "security header cut short"), 0;
  if (p.security_flags & SEC_ENCRYPTED) {
    // The min keeps the copy inside the packet when fewer than 8 bytes are left; the skip below
    // then sets r.bad and the packet is refused.
    byte_vector mac(r.p, r.p + std::min<size_t>(8, r.left()));
    r.skip(8);
    if (r.bad) return fail(s, "signature cut short"), 0;
    p.payload.assign(r.p, r.end);
    // Decryption comes before the check because the MAC covers the plain bytes. It also moves the
    // RC4 stream on whatever the check says, so the next packet still decrypts.
    server_decrypt(s, p.payload.data(), p.payload.size());
    ++s.client_packets;
    if (server_mac(s.keys.mac_key, p.payload.data(), p.payload.size()) != mac) {
      ++s.mac_failures;
      // A wrong signature is recorded but does not end the connection: the PDU is still logged and
      // the caller gets 1.
      fail(s, "client PDU with a wrong signature, flags " + std::to_string(p.security_flags));
    }
  } else {
    p.payload.assign(r.p, r.end);
  }
  // Packets of the key exchange, client info and licensing carry no share header, so their bytes
  // must not be read as one.
  if (!(p.security_flags & (SEC_EXCHANGE | SEC_INFO | SEC_LICENSE))) classify_share(p);
  std::lock_guard<std::mutex> g(s.lock);
  s.log.push_back(p);
  return 1;
}

// ---- sending --------------------------------------------------------------------------

int send_raw(scripted_server& s, const byte_vector& bytes) {
  // With capture set nothing touches the socket, and the bytes are collected in order. Encryption
  // has already happened by now, so keys and counts move on as in a real send.
  if (s.capture) {
    s.capture->insert(s.capture->end(), bytes.begin(), bytes.end());
    return 1;
  }
  // Chunk size 0 sends everything in one step. With 4, a packet of 10 bytes goes as 4, 4 and 2
  // with a pause after the first two.
  size_t step = s.config.chunk_size ? s.config.chunk_size : bytes.size();
  for (size_t at = 0; at < bytes.size(); at += step) {
    size_t n = std::min(step, bytes.size() - at);
    size_t sent = 0;
    while (sent < n) {
      // MSG_NOSIGNAL turns a send to a closed client into an error return; otherwise SIGPIPE would
      // end the test process.
      ssize_t r = send(s.socket, bytes.data() + at + sent, n - sent, MSG_NOSIGNAL);
      if (r <= 0) return 0;
      sent += size_t(r);
    }
    if (s.config.chunk_size && at + n < bytes.size()) usleep(s.config.chunk_pause_us);
  }
  return 1;
}

int send_tpdu_data(scripted_server& s, const byte_vector& payload) {
  byte_vector p = {0x03, 0x00};
  // The TPKT length includes its own 4 bytes and the 3 of the data TPDU, hence 7 more than the
  // payload.
  put16be(p, uint16_t(payload.size() + 7));
  p.insert(p.end(), {0x02, 0xF0, 0x80});
  p.insert(p.end(), payload.begin(), payload.end());
  return send_raw(s, p);
}

byte_vector indication_packet(const byte_vector& user_data) {
  byte_vector p = {0x68, 0x00, 0x01};
  put16be(p, IO_CHANNEL_ID);
  p.push_back(0x70);
  // Below 0x80 the length is one byte. From there on it takes two with the top bit as the sign of
  // the long form: 200 becomes 80 C8.
  if (user_data.size() < 0x80) {
    p.push_back(uint8_t(user_data.size()));
  } else {
    put16be(p, uint16_t(0x8000 | user_data.size()));
  }
  p.insert(p.end(), user_data.begin(), user_data.end());
  byte_vector packet = {0x03, 0x00};
  put16be(packet, uint16_t(p.size() + 7));
  packet.insert(packet.end(), {0x02, 0xF0, 0x80});
  packet.insert(packet.end(), p.begin(), p.end());
  return packet;
}

int send_secure(scripted_server& s, uint32_t flags, byte_vector body, int bad_mac) {
  // server_plain drops encryption from everything but licensing packets. The four flag bytes are
  // written in either case.
  if (s.config.server_plain && !(flags & SEC_LICENSE)) flags &= ~SEC_ENCRYPTED;
  byte_vector u;
  put32le(u, flags);
  if (flags & SEC_ENCRYPTED) {
    // The MAC is taken over the plain body, so it must come before server_encrypt changes the body
    // in place.
    byte_vector mac = server_mac(s.keys.mac_key, body.data(), body.size());
    // Only the signature is spoiled. The body is encrypted as usual, so both RC4 streams stay in
    // step and later packets are still readable.
    if (bad_mac) mac[0] ^= 0x01;
    u.insert(u.end(), mac.begin(), mac.end());
    server_encrypt(s, body.data(), body.size());
  }
  u.insert(u.end(), body.begin(), body.end());
  byte_vector packet = indication_packet(u);
  // UPDATE_REPLAY sends these bytes again without encrypting anew, so the client meets a packet
  // sealed at an earlier point of the RC4 stream. Fast-path packets are not kept here.
  if (flags & SEC_ENCRYPTED) s.last_sealed = packet;
  return send_raw(s, packet);
}

byte_vector share_header(uint16_t total, uint16_t type) {
  byte_vector h;
  put16le(h, total);
  // The 0x10 is the version: type 1 goes out as 0x11, type 7 as 0x17.
  put16le(h, uint16_t(0x10 | type));
  put16le(h, SERVER_CHANNEL);
  return h;
}

int send_data_pdu(scripted_server& s, uint8_t type, const byte_vector& body, int bad_mac = 0,
                  uint32_t flags = SEC_ENCRYPTED) {
  // 18 is the 6-byte share header plus the 12 bytes written below ahead of the body.
  byte_vector p = share_header(uint16_t(18 + body.size()), 7);
  put32le(p, s.config.share_id);
  p.push_back(0);
  p.push_back(1);
  // This length counts the body and the 4 bytes from the type up to it.
  put16le(p, uint16_t(body.size() + 4));
  p.push_back(type);
  p.push_back(0);
  put16le(p, 0);
  p.insert(p.end(), body.begin(), body.end());
  return send_secure(s, flags, p, bad_mac);
}

int send_fastpath(scripted_server& s, byte_vector body, int encrypted, int bad_mac) {
  encrypted = encrypted && !s.config.server_plain;
  byte_vector head = {uint8_t(encrypted ? 0x80 : 0x00)};
  if (encrypted) {
    byte_vector mac = server_mac(s.keys.mac_key, body.data(), body.size());
    if (bad_mac) mac[0] ^= 0x01;
    server_encrypt(s, body.data(), body.size());
    // The MAC goes in front after encryption and so travels in the clear; it counts towards the
    // length below.
    body.insert(body.begin(), mac.begin(), mac.end());
  }
  // The total includes its own length field. A body of 125 bytes gives 127 and fits one length
  // byte; 126 bytes need two and give 129, so the test below picks the same form.
  size_t total = body.size() + 1 + (body.size() + 2 > 0x7F ? 2 : 1);
  if (total > 0x7F) {
    put16be(head, uint16_t(0x8000 | total));
  } else {
    head.push_back(uint8_t(total));
  }
  head.insert(head.end(), body.begin(), body.end());
  return send_raw(s, head);
}

int send_update(scripted_server& s, const server_update& u) {
  switch (u.kind) {
    case UPDATE_SLOW_PATH: return send_data_pdu(s, u.data_pdu_type, u.body, u.bad_mac);
    // Flags 0 mean no signature and no encryption, but the security header is still there as four
    // zero bytes.
    case UPDATE_SLOW_PATH_PLAIN: return send_data_pdu(s, u.data_pdu_type, u.body, 0, 0);
    case UPDATE_FAST_PATH: return send_fastpath(s, u.body, 0, 0);
    case UPDATE_FAST_PATH_ENCRYPTED: return send_fastpath(s, u.body, 1, u.bad_mac);
    case UPDATE_REPLAY: return send_raw(s, s.last_sealed);
    default: return send_raw(s, u.body);
  }
}

// ---- the phases -----------------------------------------------------------------------

int phase_x224(scripted_server& s) {
  byte_vector packet;
  if (!read_tpkt(s, packet)) return 0;
  // The request is fixed to the byte: 0x22 is 34, the 11 bytes here plus the 23 of the cookie
  // line.
  byte_vector want = {0x03, 0x00, 0x00, 0x22, 0x1D, 0xE0, 0, 0, 0, 0, 0};
  for (char c : std::string("Cookie: mstshash=palm\r\n")) want.push_back(uint8_t(c));
  if (packet != want) return fail(s, "connection request " + hex(packet)), 0;
  // The stray TPDU goes alone: the client's phase handlers take one packet per chunk.
  if (s.config.wrong_tpdu_first) {
    if (!send_raw(s, {0x03, 0x00, 0x00, 0x0C, 0x02, 0xF0, 0x80, 0x68, 0x00, 0x01, 0x03, 0xEB}))
      return 0;
    usleep(100000);
  }
  if (!send_raw(s, {0x03, 0x00, 0x00, 0x0B, 0x06, 0xD0, 0x00, 0x00, 0x12, 0x34, 0x00})) return 0;
  return reach(s, STAGE_CONFIRMED);
}

// The fixed start of the client's connect-initial and of its client data, and the end of
// the data (the security block offering config.client_methods).
int check_connect_initial(scripted_server& s, const byte_vector& p) {
  static const byte_vector head = {0x7F, 0x65, 0x82, 0x01, 0x76, 0x04, 0x01, 0x01, 0x04,
                                   0x01, 0x01, 0x01, 0x01, 0xFF, 0x30, 0x20};
  static const byte_vector gcc = {0x00, 0x05, 0x00, 0x14, 0x7C, 0x00, 0x01, 0x80, 0xFA, 0x00,
                                  0x08, 0x00, 0x10, 0x00, 0x01, 0xC0, 0x00, 0x44, 0x75, 0x63,
                                  0x61, 0x80, 0xEC, 0x01, 0xC0, 0xD4, 0x00, 0x01, 0x00, 0x08,
                                  0x00, 0x20, 0x03, 0x58, 0x02};
  // Not static like the two above, because the offered methods change with the configuration.
  const byte_vector tail = {0x02, 0xC0, 0x0C, 0x00, uint8_t(s.config.client_methods), 0, 0, 0,
                            0, 0, 0, 0};
  // The size is tested first; the iterator at offset 120 and the one 12 bytes before the end rely
  // on it.
  if (p.size() != 379 || !std::equal(head.begin(), head.end(), p.begin()) ||
      !std::equal(gcc.begin(), gcc.end(), p.begin() + 120) ||
      !std::equal(tail.begin(), tail.end(), p.end() - 12)) {
    fail(s, "connect-initial " + hex(p));
    return 0;
  }
  return 1;
}

byte_vector connect_response(scripted_server& s) {
  // Built from the inside out, because each layer writes the length of its content ahead of it:
  // security block, all blocks, conference user data, response body, outer tag.
  byte_vector security;
  put16le(security, 0x0C02);
  byte_vector cert = server_certificate_of(s);
  if (s.config.certificate_length_zero) cert.clear();
  // 4 for the block header, 16 for the four 32-bit fields, 32 for the server random, then the
  // certificate. With certificate_length_zero the certificate is gone from both the length and the
  // data, so the block still adds up.
  put16le(security, uint16_t(4 + 16 + 32 + cert.size()));
  put32le(security, s.config.encryption_method);
  put32le(security, s.config.encryption_level);
  put32le(security, 32);
  put32le(security, uint32_t(cert.size()));
  security.insert(security.end(), s.server_random.begin(), s.server_random.end());
  security.insert(security.end(), cert.begin(), cert.end());
  byte_vector blocks = {0x01, 0x0C, 0x08, 0x00, 0x01, 0x00, 0x08, 0x00,   // core
                        0x03, 0x0C, 0x08, 0x00, 0xEB, 0x03, 0x00, 0x00};  // network
  blocks.insert(blocks.end(), security.begin(), security.end());
  byte_vector user = {0x00, 0x05, 0x00, 0x14, 0x7C, 0x00, 0x01, 0x2A, 0x14, 0x76, 0x0A,
                      0x01, 0x01, 0x00, 0x01, 0xC0, 0x00, 0x4D, 0x63, 0x44, 0x6E};
  put16be(user, uint16_t(0x8000 | blocks.size()));
  user.insert(user.end(), blocks.begin(), blocks.end());
  byte_vector body = {0x0A, 0x01, s.config.connect_result, 0x02, 0x01, 0x00, 0x30, 0x1A,
                      0x02, 0x01, 0x22, 0x02, 0x01, 0x03, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01,
                      0x02, 0x01, 0x00, 0x02, 0x01, 0x01, 0x02, 0x03, 0x00, 0xFF, 0xF8,
                      0x02, 0x01, 0x02, 0x04, 0x82};
  put16be(body, uint16_t(user.size()));
  body.insert(body.end(), user.begin(), user.end());
  byte_vector p = {0x7F, 0x66, 0x82};
  put16be(p, uint16_t(body.size()));
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

int phase_mcs(scripted_server& s) {
  byte_vector p;
  if (!read_data(s, p) || !check_connect_initial(s, p)) return 0;
  if (!send_tpdu_data(s, connect_response(s))) return 0;
  if (!reach(s, STAGE_CONNECT_RESPONSE)) return 0;
  // A result other than 0 refuses the client, so no domain or attach request is awaited.
  if (s.config.connect_result != 0) {
    read_data(s, p);  // the client's disconnect request ends it
    return 0;
  }
  if (!expect_bytes(s, "erect domain", {0x04, 0x00, 0x01, 0x00, 0x01}) ||
      !expect_bytes(s, "attach user", {0x28}))
    return 0;
  // User ids count from 1001 on the wire: id 6 has the channel 1007.
  uint16_t id = s.config.user_id, user_channel = uint16_t(1001 + id);
  byte_vector confirm = {0x2E, 0x00};
  put16be(confirm, id);
  if (!send_tpdu_data(s, confirm) || !reach(s, STAGE_ATTACHED)) return 0;
  // The client must join its own channel first, then the I/O channel. Each join is answered before
  // the next is read, and each has its own stage.
  for (uint16_t channel : {user_channel, IO_CHANNEL_ID}) {
    byte_vector want = {0x38};
    put16be(want, id);
    put16be(want, channel);
    if (!expect_bytes(s, "channel join", want)) return 0;
    byte_vector join = {0x3E, 0x00};
    put16be(join, id);
    put16be(join, channel);
    // The channel goes out twice, as the one requested and the one joined.
    put16be(join, channel);
    if (!send_tpdu_data(s, join)) return 0;
    if (!reach(s, channel == IO_CHANNEL_ID ? STAGE_IO_JOINED : STAGE_USER_JOINED)) return 0;
  }
  return 1;
}

// The session keys from both randoms, each direction's RC4 at its start.
void start_keys(scripted_server& s) {
  // Needs both randoms in place, and must run before the first encrypted packet in either
  // direction. Zeroed counts put the first key renewal after 4096 packets of a direction.
  s.keys = server_derive_keys(s.client_random, s.server_random, s.config.encryption_method);
  s.encrypt_key = s.keys.client_decrypt;
  s.decrypt_key = s.keys.client_encrypt;
  server_rc4_key(s.encrypt_rc4, s.encrypt_key.data(), s.encrypt_key.size());
  server_rc4_key(s.decrypt_rc4, s.decrypt_key.data(), s.decrypt_key.size());
  s.encrypt_count = s.decrypt_count = 0;
}

int phase_security(scripted_server& s) {
  client_pdu p;
  if (!read_secure(s, p)) return 0;
  const server_key_pair& key = server_key_of(s);
  wire_reader r(p.payload);
  uint32_t length = r.u32le();
  const uint8_t* random = r.bytes(key.bytes);
  const uint8_t* padding = r.bytes(8);
  // The length covers the encrypted random and 8 zero bytes, so a 64-byte key gives 72. The
  // padding is looked at last, once r.bad has been ruled out.
  if (p.security_flags != SEC_EXCHANGE || length != key.bytes + 8 || r.bad || r.left() != 0 ||
      std::any_of(padding, padding + 8, [](uint8_t b) { return b; }))
    return fail(s, "security exchange " + hex(p.payload)), 0;
  byte_vector plain = server_rsa_le(byte_vector(random, random + key.bytes),
                                    key_bytes(key.private_exponent, key.bytes),
                                    key_bytes(key.modulus, key.bytes));
  // The number is little-endian, so a 32-byte random leaves all higher bytes zero; anything else
  // there means the wrong key or a wrong encryption.
  if (plain.size() != key.bytes ||
      std::any_of(plain.begin() + 32, plain.end(), [](uint8_t b) { return b; }))
    return fail(s, "client random does not decrypt to 32 bytes"), 0;
  plain.resize(32);
  // Locked only now, since fail above takes the same lock; start_keys does not lock.
  std::lock_guard<std::mutex> g(s.lock);
  s.exchange_packet = s.last_tpkt;
  s.client_random = plain;
  start_keys(s);
  return 1;
}

int phase_info(scripted_server& s) {
  client_pdu p;
  if (!read_secure(s, p)) return 0;
  wire_reader r(p.payload);
  uint32_t code_page = r.u32le(), flags = r.u32le();
  unsigned total = 0;
  // The five lengths leave out each string's two-byte terminator, hence the 2. Five empty strings
  // still take 10 bytes.
  for (int i = 0; i < 5; ++i) total += r.u16le() + 2u;
  if (p.security_flags != (SEC_INFO | SEC_ENCRYPTED) || code_page != 0 ||
      flags != s.config.info_flags ||
      r.bad || r.left() != total)
    return fail(s, "client info " + hex(p.payload)), 0;
  return 1;
}

int active_phase(scripted_server& s);

int serve(scripted_server& s) {
  // The client's connection succeeds but nothing is ever read or answered, until the test stops
  // the server.
  if (s.config.silent) {
    s.stage = STAGE_ACCEPTED;
    while (!s.stop) usleep(10000);
    return 0;
  }
  if (!reach(s, STAGE_ACCEPTED) || !phase_x224(s) || !phase_mcs(s)) return 0;
  // The keys exist once phase_security returns. phase_info reads the first encrypted packet, so
  // the order cannot change.
  if (!phase_security(s) || !reach(s, STAGE_SECURED)) return 0;
  if (!phase_info(s) || !reach(s, STAGE_LOGGED_ON)) return 0;
  if (!server_licensing_phase(s) || !reach(s, STAGE_LICENSED)) return 0;
  return active_phase(s);
}

// ---- the capability exchange and the running session ------------------------------------

byte_vector demand_active(scripted_server& s) {
  static const byte_vector caps = [] {
    byte_vector c;
    auto set = [&c](uint16_t type, std::initializer_list<uint16_t> words, size_t length) {
      put16le(c, type);
      put16le(c, uint16_t(length));
      size_t start = c.size();
      for (uint16_t w : words) put16le(c, w);
      // length includes the 4 bytes of type and length. Whatever the words do not fill becomes
      // zero, so the order set with no words is 84 zero bytes.
      c.resize(start + length - 4, 0);
    };
    set(1, {1, 3, 0x200, 0, 0, 0, 0, 0, 0, 0}, 24);            // general
    set(2, {8, 1, 1, 1, 800, 600, 0, 1, 1, 0, 1, 0}, 28);      // bitmap
    set(3, {}, 88);                                            // order
    set(10, {6, 0}, 8);                                        // colour table
    set(8, {1, 20}, 8);                                        // pointer
    set(9, {SERVER_CHANNEL, 0}, 8);                            // share
    return c;
  }();
  byte_vector p = share_header(uint16_t(6 + 4 + 4 + 4 + 4 + caps.size()), 1);
  put32le(p, s.config.share_id);
  put16le(p, 4);
  // Counts the set count and its padding as well as the sets, hence the 4.
  put16le(p, uint16_t(4 + caps.size()));
  p.insert(p.end(), {'R', 'D', 'P', 0});
  // Must equal the number of set calls above.
  put16le(p, 6);
  put16le(p, 0);
  p.insert(p.end(), caps.begin(), caps.end());
  return p;
}

// The 410-byte confirm active: its header and that its 13 sets fill 384 bytes.
int check_confirm_active(scripted_server& s, const client_pdu& p) {
  wire_reader r(p.payload);
  uint16_t total = r.u16le(), type = r.u16le(), source = r.u16le();
  uint32_t share = r.u32le();
  uint16_t originator = r.u16le(), descriptor = r.u16le(), combined = r.u16le();
  r.skip(6);
  uint16_t count = r.u16le();
  r.skip(2);
  unsigned sum = 0;
  for (unsigned i = 0; i < count && !r.bad; ++i) {
    r.skip(2);
    uint16_t length = r.u16le();
    sum += length;
    // A length below 4 would make the subtraction wrap around, so nothing is skipped then; the
    // wrong sum shows up in the check below.
    r.skip(length >= 4 ? length - 4 : 0);
  }
  // 388 is the 384 bytes of sets plus 4 for the count and its padding; the 22 bytes before that
  // make 410.
  if (p.security_flags != 0x38 || p.payload.size() != 410 || total != 410 || type != 0x13 ||
      source != 1001 + s.config.user_id || share != s.config.share_id ||
      originator != SERVER_CHANNEL || descriptor != 6 || combined != 388 || count != 13 ||
      sum != 384 || r.bad || r.left() != 0) {
    fail(s, "confirm active " + hex(p.payload));
    return 0;
  }
  return 1;
}

// Synchronize, control cooperate, control request, input, font list 1 and 2.
int read_answer_sequence(scripted_server& s) {
  static const uint8_t want[6] = {0x1F, 0x14, 0x14, 0x1C, 0x27, 0x27};
  // All six must arrive in this order before the server answers any of them.
  for (uint8_t type : want) {
    client_pdu p;
    if (!read_secure(s, p)) return 0;
    if (p.share_type != 7 || p.data_type != type) {
      fail(s, "expected data PDU " + std::to_string(type) + ", got " + hex(p.payload));
      return 0;
    }
  }
  return 1;
}

int send_server_sequence(scripted_server& s) {
  byte_vector sync, cooperate, granted, font_map;
  put16le(sync, 1);
  put16le(sync, uint16_t(1001 + s.config.user_id));
  put16le(cooperate, 4);
  put16le(cooperate, 0);
  put32le(cooperate, 0);
  put16le(granted, 2);
  put16le(granted, uint16_t(1001 + s.config.user_id));
  put32le(granted, SERVER_CHANNEL);
  for (uint16_t w : {0, 0, 3, 4}) put16le(font_map, w);
  // The && chain sends in order and stops at the first failure; the font map comes last.
  return send_data_pdu(s, 0x1F, sync) && send_data_pdu(s, 0x14, cooperate) &&
         send_data_pdu(s, 0x14, granted) && send_data_pdu(s, 0x28, font_map);
}

// Reads the client's PDU when one has come within wait_ms; 0 when the connection ended.
int read_if_waiting(scripted_server& s, int wait_ms) {
  pollfd p{s.socket, POLLIN, 0};
  // Nothing waiting counts as success, so 1 does not mean that a PDU was read. Once a first byte
  // is there, read_secure waits for the whole packet.
  if (poll(&p, 1, wait_ms) <= 0) return 1;
  client_pdu pdu;
  return read_secure(s, pdu);
}

// Reads client PDUs and sends pushed updates until the client closes or the test stops.
// Between two updates what the client sent is read at once, so a stream without pause
// does not hold back the client's input.
int run_session(scripted_server& s) {
  while (!s.stop) {
    std::deque<server_update> out;
    {
      std::lock_guard<std::mutex> g(s.lock);
      // Swapped out under the lock and sent without it, so the test can push more while a slow
      // send is going on.
      out.swap(s.pending);
    }
    for (const server_update& u : out)
      if (!send_update(s, u) || !read_if_waiting(s, 0)) return 0;
    // The wait of 10 ms applies only when nothing was sent. It keeps an idle session from spinning
    // and bounds how long a pushed update lies in the queue.
    if (!read_if_waiting(s, out.empty() ? 10 : 0)) return 0;
  }
  return 0;
}

// The configured updates, either one by one or built first and sent as one stream.
int send_configured_updates(scripted_server& s) {
  auto now_ns = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  if (!s.config.prebuild_updates) {
    s.updates_started_ns = now_ns();
    for (const server_update& u : s.config.updates)
      if (!send_update(s, u)) return 0;
    return 1;
  }
  byte_vector built;
  s.capture = &built;
  for (const server_update& u : s.config.updates) send_update(s, u);
  // Must be cleared before the last send_raw, which would otherwise append built to itself instead
  // of sending it.
  s.capture = nullptr;
  s.updates_bytes = int64_t(built.size());
  // Taken after building, so the time measured from here leaves out the encryption of the updates.
  s.updates_started_ns = now_ns();
  return send_raw(s, built);
}

int active_phase(scripted_server& s) {
  if (!send_secure(s, SEC_ENCRYPTED, demand_active(s), 0)) return 0;
  client_pdu confirm;
  if (!read_secure(s, confirm) || !check_confirm_active(s, confirm)) return 0;
  if (!read_answer_sequence(s) || !send_server_sequence(s)) return 0;
  if (!reach(s, STAGE_ACTIVE)) return 0;
  // Updates start only now, with the capability exchange and both sequences finished. Pushed ones
  // wait in pending until run_session.
  if (!send_configured_updates(s)) return 0;
  if (!reach(s, STAGE_UPDATES_SENT) || s.config.close_after_updates) return 0;
  return run_session(s);
}

void serve_connection(scripted_server& s, int fd) {
  int one = 1;
  // Small writes leave at once instead of being gathered, which keeps the chunks of send_raw
  // apart.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  s.socket = fd;
  s.server_random.assign(32, 0);
  // Connection 0 uses 0x40 to 0x5F and connection 1 starts at 0x47, so a reconnect gets a
  // different random.
  for (int i = 0; i < 32; ++i) s.server_random[i] = uint8_t(0x40 + i + 7 * s.connection_index);
  serve(s);
  {
    std::lock_guard<std::mutex> g(s.lock);
    // Noted before the stage becomes STAGE_CLOSED below, which would hide how far the connection
    // came.
    s.reached.push_back(s.stage);
  }
  close(fd);
  s.socket = -1;
  s.stage = STAGE_CLOSED;
}

void server_thread(scripted_server* s) {
  // Connections are served one after another; a second client waits in the listen backlog
  // meanwhile. The 20 ms poll lets stop end an idle thread.
  while (!s->stop && s->connections_served < s->config.connections) {
    pollfd p{s->listen_socket, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    int fd = accept(s->listen_socket, nullptr, nullptr);
    if (fd < 0) continue;
    {
      std::lock_guard<std::mutex> g(s->lock);
      s->accepted_ms.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
    }
    s->connection_index = s->connections_served;
    serve_connection(*s, fd);
    ++s->connections_served;
  }
}

}  // namespace

// ---- shared with the licensing phase ---------------------------------------------------

int server_read_secure(scripted_server& s, client_pdu& p) { return read_secure(s, p); }
int server_send_secure(scripted_server& s, uint32_t flags, const byte_vector& body) {
  return send_secure(s, flags, body, 0);
}
void server_fail(scripted_server& s, const std::string& what) { fail(s, what); }
// The certificate of the built-in key, whatever the configuration says; server_certificate_of
// follows the configuration.
byte_vector server_certificate() { return server_key_certificate(SERVER_KEY_512); }
const server_key_pair& server_key_of(const scripted_server& s) {
  return s.config.key ? *s.config.key : SERVER_KEY_512;
}
byte_vector server_certificate_of(const scripted_server& s) {
  // A configured certificate is sent as it stands and need not match the key that decrypts the
  // client random.
  return s.config.certificate.empty() ? server_key_certificate(server_key_of(s))
                                      : s.config.certificate;
}

int scripted_server_start(scripted_server& s) {
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);  // here, not first on the server thread
  s.listen_socket = socket(AF_INET, SOCK_STREAM, 0);
  if (s.listen_socket < 0) return 0;
  int one = 1;
  setsockopt(s.listen_socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then tells which one, and it is stored in s.port
  // for the client.
  a.sin_port = htons(static_cast<uint16_t>(s.port));
  socklen_t len = sizeof a;
  if (bind(s.listen_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(s.listen_socket, 4) != 0 ||
      getsockname(s.listen_socket, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(s.listen_socket);
    s.listen_socket = -1;
    return 0;
  }
  s.port = ntohs(a.sin_port);
  // Started last, when the socket already listens, so a client may connect as soon as this
  // returns. The thread keeps a pointer to s, which must stay in place until scripted_server_stop.
  s.thread = std::thread(server_thread, &s);
  return 1;
}

void scripted_server_stop(scripted_server& s) {
  // Flag, join, close, in that order: the thread may still be polling the listening socket until
  // it has been joined. A second call finds nothing left to do.
  s.stop = 1;
  if (s.thread.joinable()) s.thread.join();
  if (s.listen_socket >= 0) close(s.listen_socket);
  s.listen_socket = -1;
}

byte_vector scripted_server_wire(const scripted_server_config& config, const byte_vector& client_random,
                                 const byte_vector& server_random) {
  scripted_server s;  // never started: what it sends is collected
  s.config = config;
  s.client_random = client_random;
  s.server_random = server_random;
  // Both RC4 streams begin here, so the first update is encrypted at the very start of the stream.
  // In an encrypted session the demand active and the server's sequence have moved it on by then.
  start_keys(s);
  byte_vector built;
  s.capture = &built;
  for (const server_update& u : config.updates) send_update(s, u);
  return built;
}

void scripted_server_push(scripted_server& s, const server_update& u) {
  // May be called at any stage; the update stays queued until run_session takes it.
  std::lock_guard<std::mutex> g(s.lock);
  s.pending.push_back(u);
}

std::vector<client_pdu> scripted_server_log(scripted_server& s) {
  std::lock_guard<std::mutex> g(s.lock);
  // Returns a copy, so the test can walk it while the server thread appends.
  return s.log;
}

std::vector<std::string> scripted_server_errors(scripted_server& s) {
  std::lock_guard<std::mutex> g(s.lock);
  return s.errors;
}

byte_vector bitmap_update_body(int left, int top, int width, int height, const byte_vector& rows) {
  byte_vector b;
  // Right and bottom are inclusive: 8 x 4 at 792,596 ends at 799,599 with 32 data bytes. rows must
  // hold width x height bytes.
  for (int v : {1, 1, left, top, left + width - 1, top + height - 1, width, height, 8, 0,
                width * height})
    put16le(b, uint16_t(v));
  // The caller gives rows top-down and the wire wants them bottom-up, so the last row goes first.
  for (int y = height - 1; y >= 0; --y)
    b.insert(b.end(), rows.begin() + size_t(y) * width, rows.begin() + size_t(y + 1) * width);
  return b;
}

byte_vector palette_update_body(const byte_vector& rgb) {
  byte_vector b;
  put16le(b, 2);
  put16le(b, 0);
  put32le(b, 256);
  byte_vector colours = rgb;
  // The body announces 256 colours, so it needs exactly 768 bytes: a shorter list is filled up
  // with black, a longer one cut.
  colours.resize(768, 0);
  b.insert(b.end(), colours.begin(), colours.end());
  return b;
}

byte_vector fastpath_update(uint8_t code, const byte_vector& data) {
  byte_vector b = {code};
  // The size has 16 bits, so data may be at most 65535 bytes long.
  put16le(b, uint16_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
