// SPDX-License-Identifier: Apache-2.0
#include "rdp/licensing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "net/net_worker.h"
#include "rdp/session.h"
#include "rdp/client_info.h"
#include "rdp/mcs.h"
#include "rdp/security.h"
#include "tests/support/sample_keys.h"
#include "tests/support/server_crypto.h"
#include "tests/support/server_keys.h"
#include "tests/support/wire_capture.h"

namespace {

bytes le16(size_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
// Does no bounds check, so callers compare the size of the PDU first and only then cut fields out
// of it.
bytes slice(const bytes& b, size_t at, size_t n) { return bytes(b.begin() + at, b.begin() + at + n); }

// Two key pairs: the RSA sample's goes into the license request's certificate, the
// published signing key stands for the connect-response's key.
const bytes REQUEST_MODULUS = hex(SAMPLE_MODULUS_HEX);
const bytes REQUEST_PRIVATE = hex(SAMPLE_PRIVATE_HEX);
const bytes REQUEST_EXPONENT = hex(SAMPLE_EXPONENT_HEX);
const bytes SESSION_MODULUS(std::begin(ts_signing_modulus), std::end(ts_signing_modulus));
const bytes SESSION_PRIVATE(std::begin(ts_signing_private_exponent), std::end(ts_signing_private_exponent));
const bytes SESSION_EXPONENT(std::begin(ts_signing_public_exponent), std::end(ts_signing_public_exponent));

// Fixed bytes 0x40 to 0x5F, so the random put into the request and the one used later to derive
// the server's keys are the same.
bytes server_random() {
  bytes r;
  for (int i = 0; i < 32; ++i) r.push_back(uint8_t(0x40 + i));
  return r;
}

// Signed with the signing key, as a server's is: the client takes no key it cannot verify.
bytes proprietary_certificate() {
  // The modulus is 64 bytes followed by 8 zero bytes, which gives the 72-byte key field that the
  // certificate carries.
  return server_signed_certificate(REQUEST_EXPONENT, REQUEST_MODULUS + bytes(8, 0));
}

// A licensing PDU as the server sends it: never encrypted, a size in the upper flag bits.
bytes licensing_packet(uint8_t type, const bytes& body) {
  // The size field counts its own 4-byte header, hence the + 4.
  bytes pdu = bytes{type, 0x02} + le16(body.size() + 4) + body;
  bytes payload = hex("8000") + le16(pdu.size()) + pdu;
  bytes mcs = hex("68000103eb70");
  // Lengths below 128 take one byte; longer ones take two, with the top bit of the first set. 200
  // becomes 80 C8.
  if (payload.size() < 128) mcs.push_back(uint8_t(payload.size()));
  else mcs = mcs + bytes{uint8_t(0x80 | (payload.size() >> 8)), uint8_t(payload.size())};
  // The 7 is the 4-byte TPKT header plus the 3-byte X.224 data header; the TPKT length covers the
  // whole packet and is big-endian, unlike the licensing sizes.
  size_t total = 7 + mcs.size() + payload.size();
  return bytes{0x03, 0x00, uint8_t(total >> 8), uint8_t(total), 0x02, 0xF0, 0x80} + mcs + payload;
}

// An empty certificate still leaves its blob header in place with length 0, which is how a test
// asks for the fallback to the session key.
bytes license_request(const bytes& certificate) {
  bytes company = {'K', 0, 0, 0};
  bytes product = {'A', '0', '2', 0};
  bytes scope = {'o', 'r', 'v', 'i', 'n', 0};
  return server_random() + hex("00000600") + bytes{4, 0, 0, 0} + company + bytes{4, 0, 0, 0} +
         product + hex("0d000400" "01000000") + hex("0300") + le16(certificate.size()) +
         certificate + hex("01000000" "0e00") + le16(scope.size()) + scope;
}

// The licensing PDU inside what the client sent: plain, flags 0x0080, 4-byte header.
bytes sent_licensing_pdu(const bytes& sent) {
  // 19 is 7 bytes of TPKT and X.224, 6 of MCS header, 2 of length and 4 of security header, so the
  // reads below stay inside the packet.
  if (sent.size() < 19) {
    ADD_FAILURE() << "no licensing PDU sent";
    return {};
  }
  size_t mcs_length = (sent[13] & 0x80) ? 2 : 1;
  size_t at = 7 + 6 + mcs_length;
  EXPECT_EQ(slice(sent, at, 4), hex("80000000"));
  return bytes(sent.begin() + at + 4, sent.end());
}

// What the server knows after the first round; the keys come from the decrypted secret, so they
// match the client's only if both sides derived alike.
struct answered_request {
  bytes client_random;
  server_licence_keys keys;
};

class Licensing : public ::testing::Test {
 protected:
  void SetUp() override {
    security_clear();
    security_state.ready = 1;
    security_state.key_length = 16;
    accept_key(SESSION_MODULUS, SESSION_EXPONENT);
    mcs_user_id = 6;
    std::strcpy(session_opts.client_name, "handheld");
    reassembly_fill = 0;
    stream_allocate(in_stream, 4096);
    client_info(0x33, "", "alice", "", "", "");
    w.take();
  }
  void TearDown() override {
    session_active = 0;
    reassembly_fill = 0;
  }

  // The key the owner accepted for the connection (the connect-response's).
  static void accept_key(const bytes& modulus, const bytes& exponent) {
    security_state.server_key.modulus_length = modulus.size();
    std::memcpy(security_state.server_key.modulus, modulus.data(), modulus.size());
    std::memcpy(security_state.server_key.exponent, exponent.data(), 4);
  }

  // Feeds a license request and checks the new license request field by field: the secret
  // sealed to the key given, in a field of its modulus length and 8 zero bytes.
  answered_request answer(const bytes& certificate, const bytes& modulus, const bytes& priv) {
    feed(licensing_packet(0x01, license_request(certificate)));
    EXPECT_EQ(secure_receive(), RECEIVE_INCOMPLETE);
    bytes pdu = sent_licensing_pdu(w.take());
    const size_t n = modulus.size();
    EXPECT_EQ(pdu.size(), 4u + 8 + 32 + 4 + n + 8 + 4 + 6 + 4 + 9);
    if (pdu.size() != 4u + 8 + 32 + 4 + n + 8 + 4 + 6 + 4 + 9) return {};
    EXPECT_EQ(slice(pdu, 0, 4), (bytes{0x13, 0x02} + le16(pdu.size())));
    EXPECT_EQ(slice(pdu, 4, 4), hex("01000000"));  // RSA key exchange
    answered_request a;
    a.client_random = slice(pdu, 12, 32);
    EXPECT_EQ(slice(pdu, 44, 4), hex("0200") + le16(n + 8));
    EXPECT_EQ(slice(pdu, 48 + n, 8), bytes(8, 0));
    bytes premaster = server_rsa_le(slice(pdu, 48, n), priv, modulus);
    EXPECT_EQ(slice(premaster, 48, n - 48), bytes(n - 48, 0)) << "a 48-byte secret";
    premaster.resize(48);
    EXPECT_EQ(slice(pdu, 56 + n, 4 + 6), (hex("0f000600") + bytes{'a', 'l', 'i', 'c', 'e', 0}));
    EXPECT_EQ(slice(pdu, 66 + n, 4 + 9),
              (hex("10000900") + bytes{'h', 'a', 'n', 'd', 'h', 'e', 'l', 'd', 0}));
    a.keys = server_licence_derive(premaster, a.client_random, server_random());
    return a;
  }

  wire_capture w;
};

// The secret is sealed to the accepted key alone: a request carrying that key's certificate,
// none, or one that cannot be used is answered under it; a request whose certificate holds
// another key is not answered, and no licensing key is derived.
TEST_F(Licensing, NewLicenseRequestSealsTheSecretToTheAcceptedKeyOnly) {
  answer(server_signed_certificate(SESSION_EXPONENT, SESSION_MODULUS + bytes(8, 0)),
         SESSION_MODULUS, SESSION_PRIVATE);
  answer({}, SESSION_MODULUS, SESSION_PRIVATE);
  // A certificate read part-way before it proves unusable (a key blob that is not RSA1)
  // still falls back to the session key.
  bytes unusable = proprietary_certificate();
  unusable[19] = '2';
  answer(unusable, SESSION_MODULUS, SESSION_PRIVATE);
  EXPECT_EQ(licensing_state.active, 1);

  licensing_begin("alice");
  feed(licensing_packet(0x01, license_request(proprietary_certificate())));
  EXPECT_EQ(secure_receive(), RECEIVE_INCOMPLETE);
  EXPECT_TRUE(w.take().empty()) << "answered under a key nobody accepted";
  EXPECT_EQ(licensing_state.active, 1);
  EXPECT_EQ(bytes(licensing_state.mac_salt_key, licensing_state.mac_salt_key + 16), bytes(16, 0));

  // A larger accepted key: the field is its modulus length and 8 zero bytes.
  const bytes big(SERVER_KEY_2048.modulus, SERVER_KEY_2048.modulus + 256);
  accept_key(big, hex("01000100"));
  answer({}, big, bytes(SERVER_KEY_2048.private_exponent, SERVER_KEY_2048.private_exponent + 256));
}

TEST_F(Licensing, PlatformChallengeIsAnsweredWithASignedResponse) {
  answered_request a = answer({}, SESSION_MODULUS, SESSION_PRIVATE);
  const bytes challenge = {'T', 'E', 'S', 'T', 0, 1, 2, 3, 4, 5};
  bytes encrypted = server_rc4_once(a.keys.crypt_key, challenge);
  bytes mac = server_licence_mac(a.keys.mac_salt, challenge);
  bytes body = hex("00000000" "0000") + le16(encrypted.size()) + encrypted + mac;

  bytes bad = body;
  bad.back() ^= 1;  // not signed with our keys: no answer
  feed(licensing_packet(0x02, bad) + licensing_packet(0x02, body));
  EXPECT_EQ(secure_receive(), RECEIVE_INCOMPLETE);
  bytes pdu = sent_licensing_pdu(w.take());

  ASSERT_EQ(pdu.size(), 4u + 4 + 18 + 4 + 20 + 16);
  EXPECT_EQ(slice(pdu, 0, 4), (bytes{0x15, 0x02} + le16(pdu.size())));
  EXPECT_EQ(slice(pdu, 4, 4), hex("09001200"));
  bytes response = server_rc4_once(a.keys.crypt_key, slice(pdu, 8, 18));
  EXPECT_EQ(response, hex("000100ff03000a00") + challenge);
  EXPECT_EQ(slice(pdu, 26, 4), hex("09001400"));
  bytes hardware_id = server_rc4_once(a.keys.crypt_key, slice(pdu, 30, 20));
  EXPECT_EQ(slice(pdu, 50, 16), server_licence_mac(a.keys.mac_salt, response + hardware_id));
}

TEST_F(Licensing, ValidClientAlertEndsLicensingAndTheShareLayerGoesOn) {
  const bytes valid_client = hex("07000000" "02000000" "0400" "0000");
  bytes share = {0x03, 0x00, 0x00, 0x12, 0x02, 0xF0, 0x80, 0x68, 0x00, 0x01, 0x03, 0xEB,
                 0x70, 0x05, 0x00, 0x00, 0x00, 0x00};
  share.push_back(0x99);
  // The appended byte makes the packet 19 bytes long, and the MCS length 5: the 4-byte security
  // header plus one byte of data.
  share[3] = uint8_t(share.size());
  share[13] = 5;
  feed(licensing_packet(0xFF, valid_client) + share);
  // One call steps over the alert and returns the share packet queued behind it.
  ASSERT_EQ(secure_receive(), RECEIVE_WHOLE);
  EXPECT_EQ(bytes(in_stream.cursor, in_stream.end), bytes{0x99});
  EXPECT_EQ(licensing_state.active, 0);
  // Once ended, a late request is consumed without an answer.
  feed(licensing_packet(0x01, license_request(proprietary_certificate())));
  EXPECT_EQ(secure_receive(), RECEIVE_INCOMPLETE);
  EXPECT_TRUE(w.take().empty());
}

TEST_F(Licensing, OtherAlertsKeepLicensingAndMalformedPdusAreIgnored) {
  feed(licensing_packet(0xFF, hex("06000000" "01000000" "0400" "0000")));  // not a valid client
  feed(licensing_packet(0x01, hex("0102")));                                // cut short
  bytes oversized = licensing_packet(0x01, license_request({}));
  // Hits the low byte of the PDU's size field. The real size is 82 (0x52), so 0xFF claims 255
  // bytes, more than the packet holds.
  oversized[oversized.size() - license_request({}).size() - 2] = 0xFF;      // size beyond PDU
  feed(oversized);
  EXPECT_EQ(secure_receive(), RECEIVE_INCOMPLETE);
  EXPECT_TRUE(w.take().empty());
  EXPECT_EQ(licensing_state.active, 1);
  // An empty license blob is enough here: the arrival of this PDU type ends licensing.
  feed(licensing_packet(0x03, hex("0900" "0000")));  // a new license
  EXPECT_EQ(secure_receive(), RECEIVE_INCOMPLETE);
  EXPECT_EQ(licensing_state.active, 0);
}

}  // namespace
