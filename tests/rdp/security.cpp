// SPDX-License-Identifier: Apache-2.0
#include "rdp/security.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/net_worker.h"
#include "rdp/session.h"
#include "rdp/mcs.h"
#include "rdp/receive_ahead.h"
#include "tests/support/sample_keys.h"
#include "tests/support/server_crypto.h"
#include "tests/support/server_keys.h"
#include "tests/support/wire_capture.h"

namespace {

// The bytes are copied, so a key taken this way before a renewal keeps its old value for a later
// comparison.
bytes range(const uint8_t* p, size_t n) { return bytes(p, p + n); }

// Published and derived values (client random of the RSA sample, server random of the
// annotated connect-response).
const bytes CLIENT_RANDOM = hex(SAMPLE_RANDOM_HEX);
const bytes SERVER_RANDOM = hex("1011772030610a12e434a11ef2c39f317da45f01893496e0ff1108697f1ac3d2");
// RSA numbers in these tests are little-endian: byte 0 of the modulus holds its lowest bits and
// byte 63 its highest, which is why the parity cases change the first byte and the length cases
// the last.
const bytes MODULUS = hex(SAMPLE_MODULUS_HEX);
const bytes PRIVATE_EXPONENT = hex(SAMPLE_PRIVATE_HEX);
const bytes EXPONENT = hex(SAMPLE_EXPONENT_HEX);

// The RSA sample's key in a proprietary certificate signed with the signing key.
bytes sample_certificate() { return server_signed_certificate(EXPONENT, MODULUS + bytes(8, 0)); }

// Gives the little-endian byte order of the wire, so 65537 becomes 01 00 01 00.
bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// A server security data block body around a certificate (method 2 unless given).
bytes security_body(uint32_t level = 2, const bytes& certificate = sample_certificate(),
                    uint32_t method = 2) {
  // The resulting offsets are method 0, level 4, random length 8 (0x20, 32 bytes), certificate
  // length 12, server random 16 and certificate 48. Tests that patch single bytes of the block
  // rely on this layout.
  bytes body = le32(method) + le32(level) + hex("20000000") + le32(uint32_t(certificate.size())) +
               SERVER_RANDOM + certificate;
  return body;
}

// Clears the state before reading, so that a key or a failure text from an earlier table row
// cannot decide the result of the next one.
void run_security_data(bytes body) {
  stream s = stream_over(body);
  security_clear();
  server_security_data(s);
}

// A send-data indication on the I/O channel around payload.
bytes indication(const bytes& payload) {
  bytes mcs = hex("68000103eb70");
  // The indication length takes one byte below 128 and two bytes with the top bit set from there
  // on: 5 becomes 05, while 300 (0x012C) becomes 81 2C. The two-byte form holds 14 bits, so
  // payloads have to stay below 16384.
  if (payload.size() < 128) mcs.push_back(uint8_t(payload.size()));
  else mcs = mcs + bytes{uint8_t(0x80 | (payload.size() >> 8)), uint8_t(payload.size())};
  // The TPKT length is big-endian and counts the whole packet, its own 4 bytes and the 3 of the
  // X.224 data header included. A 5-byte payload has 7 bytes of MCS header, which gives 7 + 7 + 5
  // = 19.
  size_t total = 7 + mcs.size() + payload.size();
  return bytes{0x03, 0x00, uint8_t(total >> 8), uint8_t(total), 0x02, 0xF0, 0x80} + mcs + payload;
}

TEST(Security, SessionKeysFromKnownRandoms) {
  derive_session_keys(CLIENT_RANDOM.data(), SERVER_RANDOM.data(), 2);
  // A reference to the global state, so the second derivation below shows through it without being
  // fetched again.
  const security_state_record& st = security_state;
  EXPECT_EQ(st.key_length, 16);
  EXPECT_EQ(range(st.mac_key, 16), hex("ec531a8b7aad52da47918d3e3ac7eb10"));
  EXPECT_EQ(range(st.encrypt_key, 16), hex("986c2724fd597ef17e390c7d14d45d15"));
  EXPECT_EQ(range(st.decrypt_key, 16), hex("b99465830113eabd70a17644c9bc8a24"));
  // The initial key has to start out equal to the current one, because a renewal is computed from
  // both of them.
  EXPECT_EQ(range(st.encrypt_initial_key, 16), range(st.encrypt_key, 16));

  derive_session_keys(CLIENT_RANDOM.data(), SERVER_RANDOM.data(), 1);
  EXPECT_EQ(st.key_length, 8);
  // Method 1 cuts the keys to 8 bytes and puts d1269e over the first three. The MAC key that began
  // ec531a8b7aad52da under method 2 becomes d1269e8b7aad52da, its last five bytes unchanged.
  EXPECT_EQ(range(st.mac_key, 8), hex("d1269e8b7aad52da"));
  EXPECT_EQ(range(st.encrypt_key, 8), hex("d161cec7e45e636e"));
  EXPECT_EQ(range(st.decrypt_key, 3), hex("d1269e"));
}

TEST(Security, MacSignatureAndRsa) {
  const std::string text = "Hello, RDP 4.0!";
  uint8_t mac[8];
  // The signature covers the 15 characters without the terminating zero and is cut to 8 bytes.
  mac_signature(hex("ec531a8b7aad52da47918d3e3ac7eb10").data(), 16,
                reinterpret_cast<const uint8_t*>(text.data()), text.size(), mac);
  EXPECT_EQ(range(mac, 8), hex("c335fb9cf1f8d8df"));

  uint8_t out[64];
  // The 32-byte random goes in as a plain little-endian number, while the result fills the full 64
  // bytes of the modulus.
  ASSERT_EQ(rsa_encrypt_le(CLIENT_RANDOM.data(), 32, MODULUS.data(), 64, EXPONENT.data(), out), 1);
  EXPECT_EQ(range(out, 64),
            hex("c0129666be28607bb0b403feda386ab9399d10a276b88b4ce4259a229ee00134d4c13738b7ef5009"
                "55c5b335179ebd9e45933cd85de67ca9c3702e18f2237109"));
  // 1 ^ e = 1: a one-byte result is padded at the high end of the little-endian field.
  const uint8_t one[1] = {1};
  // The buffer still holds the 64 bytes of the previous result, so the expected zeros show that
  // the padding is really written and not just assumed.
  ASSERT_EQ(rsa_encrypt_le(one, 1, MODULUS.data(), 64, EXPONENT.data(), out), 1);
  EXPECT_EQ(range(out, 64), bytes{1} + bytes(63, 0));
}

// Checks when a key is replaced and that the RC4 stream starts afresh with the new key. The two
// directions keep separate counts, so the encrypting loops do not bring the decrypt key any nearer
// to its renewal.
TEST(Security, KeysAreRenewedBefore4097thPacket) {
  struct {
    int method;
    const char* update1;
    const char* update2;
  } cases[] = {
      {2, "5fc716d0c3ecde44fb0d4b5688f04878", "02bc6e225748ea9e49d3833284e7745c"},
      {1, "d1269eef2d6ffc7b", nullptr},
  };
  for (auto& c : cases) {
    derive_session_keys(CLIENT_RANDOM.data(), SERVER_RANDOM.data(), c.method);
    const security_state_record& st = security_state;
    const size_t k = size_t(st.key_length);
    // Taken before any traffic, since the first decrypt renewal is computed from this value as
    // both the initial and the current key.
    const bytes initial_decrypt = range(st.decrypt_key, k);
    uint8_t b = 0;
    // What the byte holds does not matter here; a renewal is due after a number of packets, not a
    // number of bytes.
    for (int i = 0; i < 4096; ++i) secure_encrypt(&b, 1);
    EXPECT_EQ(range(st.encrypt_key, k), range(st.encrypt_initial_key, k)) << "4096th keeps the key";
    uint8_t probe[4] = {1, 2, 3, 4};
    // This is the 4097th packet. The renewal has to happen before it is encrypted, so its bytes
    // must equal the output of a fresh RC4 stream under the new key.
    secure_encrypt(probe, 4);
    EXPECT_EQ(range(st.encrypt_key, k), hex(c.update1)) << c.method;
    EXPECT_EQ(range(probe, 4), server_rc4_once(hex(c.update1), {1, 2, 3, 4}));
    if (c.update2) {
      // The probe was already the first packet under the renewed key. The next 4095 use that key
      // up, and the last pass of this loop brings on the second renewal.
      for (int i = 0; i < 4096; ++i) secure_encrypt(&b, 1);
      EXPECT_EQ(range(st.encrypt_key, k), hex(c.update2));
    }
    // One packet more than a key serves, so the last pass renews the decrypt key exactly once.
    for (int i = 0; i < 4097; ++i) secure_decrypt(&b, 1);
    EXPECT_EQ(range(st.decrypt_key, k), server_key_update(initial_decrypt, initial_decrypt));
  }
}

TEST(Security, ServerDataSetsUpASessionTheServerCanFollow) {
  security_state.encrypt_count = security_state.decrypt_count = 9;  // an earlier connection
  run_security_data(security_body());
  ASSERT_EQ(security_ready(), 1);
  const security_state_record& st = security_state;
  EXPECT_EQ(st.encrypt_count, 0);
  EXPECT_EQ(st.decrypt_count, 0);
  EXPECT_EQ(st.server_key.modulus_length, 64u);
  EXPECT_EQ(range(st.server_key.modulus, 64), MODULUS);
  // Plays the server's part by opening the encrypted random with the private exponent. The result
  // is as long as the modulus with the random in its low 32 bytes, so the resize drops the high
  // end.
  bytes client_random = server_rsa_le(range(st.encrypted_random, 64), PRIVATE_EXPONENT, MODULUS);
  client_random.resize(32);
  // The random must have been filled in: zeros would still give both sides matching keys, and the
  // comparisons below would pass.
  EXPECT_NE(client_random, bytes(32, 0));
  // Derives the keys independently from what the server could recover, so agreement shows that the
  // random sent is the one the client built its own keys from.
  server_session_keys keys = server_derive_keys(client_random, SERVER_RANDOM, 2);
  EXPECT_EQ(range(st.mac_key, 16), keys.mac_key);
  EXPECT_EQ(range(st.encrypt_key, 16), keys.client_encrypt);
  EXPECT_EQ(range(st.decrypt_key, 16), keys.client_decrypt);

  // The exchange PDU: 95 bytes, the only one sent without a signature.
  wire_capture w;
  // The user id appears in the expected header as the bytes 0006.
  mcs_user_id = 6;
  security_exchange();
  bytes sent = w.take();
  ASSERT_EQ(sent.size(), 95u);
  // The lengths nest: 0x5f (95) is the whole packet, 0x50 (80) is what follows the MCS header, and
  // 0x48 (72) is the 64-byte encrypted random with its 8 zero bytes. The client uses the two-byte
  // MCS length form even for 80, where one byte would do.
  EXPECT_EQ(bytes(sent.begin(), sent.begin() + 23),
            hex("0300005f02f08064000603eb70805001000000" "48000000"));
  EXPECT_EQ(bytes(sent.begin() + 23, sent.begin() + 87), range(st.encrypted_random, 64));
  EXPECT_EQ(bytes(sent.begin() + 87, sent.end()), bytes(8, 0));
}

TEST(Security, UnusableServerDataDerivesNothingAndSendsNothing) {
  const bytes good = security_body();
  // Offset of the certificate in the block: four 4-byte fields and then the 32-byte server random.
  const size_t certificate = 16 + 32;
  // A case changes one byte of a good block, so the refusal can be traced to that field. Offsets
  // from the certificate on follow the proprietary layout: the key blob's length is at 14, the
  // blob starts at 16 with a 4-byte magic, and its key length is at 20.
  struct {
    const char* what;
    size_t offset;
    uint8_t value;
  } cases[] = {
      {"no encryption", 4, 0},
      {"random of 31 bytes", 8, 31},
      {"certificate beyond the block", 12, 0xFF},
      {"X.509 chain", certificate, 2},
      {"key magic", certificate + 16 + 3, '2'},
      {"key length 64", certificate + 20, 64},
      {"blob beyond the certificate", certificate + 14, 0xFF},
  };
  wire_capture w;
  for (auto& c : cases) {
    bytes body = good;
    body[c.offset] = c.value;
    run_security_data(body);
    EXPECT_EQ(security_ready(), 0) << c.what;
    // Just the presence of a reason is checked here; the exact wording is covered by the table
    // tests further down.
    EXPECT_GT(std::u16string(security_failure_text()).size(), 0u) << c.what;
    security_exchange();
    // Tries an ordinary send as well as the exchange. A caller still gets a stream it can fill
    // while security is not ready, and the packet then goes nowhere.
    stream& s = secure_begin(SEC_ENCRYPT, 1);
    out_u8(s, 0x55);
    out_finish(s);
    secure_send(s, SEC_ENCRYPT);
    EXPECT_TRUE(w.take().empty()) << c.what;
  }
  run_security_data(good + bytes{0});  // the walk must end at the block's end
  EXPECT_EQ(security_ready(), 0);
  // Cleared state has a failure text too, so a caller that asks before any server data came does
  // not get an empty message.
  security_clear();
  EXPECT_EQ(security_ready(), 0);
  EXPECT_GT(std::u16string(security_failure_text()).size(), 0u);
}

TEST(Security, SendSignsThenEncrypts) {
  derive_session_keys(CLIENT_RANDOM.data(), SERVER_RANDOM.data(), 2);
  // The server data step is skipped here, so the flag that permits sending is set by hand.
  security_state.ready = 1;
  mcs_user_id = 6;
  wire_capture w;
  stream& s = secure_begin(SEC_ENCRYPT, 5);
  out_bytes(s, "hello", 5);
  out_finish(s);
  secure_send(s, SEC_ENCRYPT);
  bytes sent = w.take();
  // 19 bytes of headers, the 8-byte signature and the 5-byte body. The MCS length 0x11 (17) in the
  // header counts the 4 flag bytes, the signature and the body.
  ASSERT_EQ(sent.size(), 32u);
  EXPECT_EQ(bytes(sent.begin(), sent.begin() + 19), hex("0300002002f08064000603eb70801108000000"));
  const bytes hello = {'h', 'e', 'l', 'l', 'o'};
  // The signature is computed over the plain text and travels unencrypted. Signing after
  // encryption would give other bytes, and the server would refuse the packet.
  EXPECT_EQ(bytes(sent.begin() + 19, sent.begin() + 27),
            server_mac(hex("ec531a8b7aad52da47918d3e3ac7eb10"), hello.data(), 5));
  EXPECT_EQ(bytes(sent.begin() + 27, sent.end()),
            server_rc4_once(hex("986c2724fd597ef17e390c7d14d45d15"), hello));
}

// Seals packets as the server does, in order: the RC4 stream runs on from one to the next.
struct server_side {
  // Both keys of this struct are the ones the known randoms give under method 2, so packets sealed
  // here open with the state that keys_at_level sets up.
  const bytes mac_key = hex("ec531a8b7aad52da47918d3e3ac7eb10");
  server_rc4 rc4;
  server_side() {
    // Named from the client's side: what the client decrypts with is what the server encrypts
    // with.
    const bytes decrypt_key = hex("b99465830113eabd70a17644c9bc8a24");
    server_rc4_key(rc4, decrypt_key.data(), 16);
  }
  bytes sealed(bytes body, bool bad = false) {
    // Has to come before the RC4 call, which overwrites the body in place.
    bytes mac = server_mac(mac_key, body.data(), body.size());
    // Spoils the signature alone. The body still passes through RC4, so packets sealed afterwards
    // keep their right place in the key stream.
    if (bad) mac[0] ^= 1;
    server_rc4_apply(rc4, body.data(), body.size());
    return indication(hex("08000000") + mac + body);
  }
};

// Puts the global state where a finished handshake would leave it, with method 2 keys and the
// given encryption level. It also empties the receive buffers, so leftover bytes from another test
// are not read as the start of a packet.
void keys_at_level(uint32_t level) {
  security_clear();
  derive_session_keys(CLIENT_RANDOM.data(), SERVER_RANDOM.data(), 2);
  security_state.ready = 1;
  security_state.receive_broken = 0;
  security_state.encryption_level = level;
  reassembly_fill = 0;
  stream_allocate(in_stream, 4096);
}

TEST(Security, PlainPacketsAreTakenOnlyWhereTheServerDoesNotEncrypt) {
  const struct {
    uint32_t level;
    bool plain_taken;
  } rows[] = {{1, true}, {2, false}, {3, false}};
  for (auto& r : rows) {
    keys_at_level(r.level);
    server_side server;
    // The plain packet comes first on purpose: at level 1 it arrives before anything encrypted and
    // is therefore still acceptable.
    feed(indication(hex("00000000AA")) + server.sealed({4, 5, 6, 7}));
    // At levels 2 and 3 this single call passes over the plain packet and delivers the sealed one
    // behind it, so a caller never sees that something was dropped.
    ASSERT_EQ(secure_receive(), RECEIVE_WHOLE) << r.level;
    bytes first(in_stream.cursor, in_stream.end);
    EXPECT_EQ(first, r.plain_taken ? bytes{0xAA} : (bytes{4, 5, 6, 7})) << r.level;
    if (r.plain_taken) {
      ASSERT_EQ(secure_receive(), RECEIVE_WHOLE);
      EXPECT_EQ(bytes(in_stream.cursor, in_stream.end), (bytes{4, 5, 6, 7}));
    }
    // Incomplete, not broken: dropping a plain packet leaves the connection usable and merely
    // waiting for more data.
    EXPECT_EQ(secure_receive(), RECEIVE_INCOMPLETE) << r.level;
  }
  session_active = 0;
}

// At level low the server's own traffic is plain by design; once it has sent an encrypted
// packet, a plain one can only be someone else's and is dropped.
TEST(Security, AtLevelLowPlainPacketsAfterAnEncryptedOneAreDropped) {
  keys_at_level(1);
  server_side server;
  const bytes first = server.sealed({4, 5});  // in order: the RC4 stream runs on
  const bytes second = server.sealed({6});
  feed(indication(hex("00000000AA")) + first + indication(hex("00000000BB")) + second);
  // The packet with 0xBB is absent although it lies between two that are delivered. The last one
  // still opens, because dropping a plain packet does not move the RC4 stream.
  const bytes want[] = {{0xAA}, {4, 5}, {6}};
  for (const bytes& w : want) {
    ASSERT_EQ(secure_receive(), RECEIVE_WHOLE);
    EXPECT_EQ(bytes(in_stream.cursor, in_stream.end), w);
  }
  EXPECT_EQ(secure_receive(), RECEIVE_INCOMPLETE);
  session_active = 0;
}

// A packet that fails its signature ends the connection; one the server sent before (its
// signature is among the recent ones) is named a replay, anything else a failed check.
TEST(Security, AFailedSignatureIsNamedAReplayWhenThePacketCameBefore) {
  const std::u16string INTEGRITY = u"The server's data failed its integrity check.";
  const std::u16string REPLAY =
      u"The server's data arrived a second time (a replayed packet); someone on the way may be "
      u"interfering with the connection.";
  for (int replayed : {0, 1}) {
    SCOPED_TRACE(replayed);
    keys_at_level(2);
    server_side server;
    const bytes first = server.sealed({1, 2, 3});
    const bytes second = server.sealed({4, 5});
    // A forgery with a fresh signature, or the first packet once more.
    bytes forged = server.sealed({4, 5});
    // The body is two bytes, so the third byte from the end closes the signature. The change is
    // needed: signatures depend on the body alone, so without it this packet would carry the same
    // one as the second {4, 5} and, being sealed in order, would open correctly.
    forged[forged.size() - 3] ^= 0x40;  // the signature's last byte
    // The repeated packet fails because the RC4 stream has moved on and its body no longer
    // decrypts to what was signed. Its signature is still one seen before, and that tells it from
    // the forgery.
    feed(first + second + (replayed ? first : forged));
    ASSERT_EQ(secure_receive(), RECEIVE_WHOLE);
    ASSERT_EQ(secure_receive(), RECEIVE_WHOLE);
    EXPECT_EQ(secure_receive(), RECEIVE_BROKEN);
    EXPECT_EQ(std::u16string(security_failure_text()), replayed ? REPLAY : INTEGRITY);
  }
  // Before any packet opened, a signature of zero bytes is no replay of an empty ring.
  keys_at_level(2);
  feed(indication(hex("08000000") + bytes(8, 0) + bytes{1}));
  EXPECT_EQ(secure_receive(), RECEIVE_BROKEN);
  EXPECT_EQ(std::u16string(security_failure_text()), INTEGRITY);
  session_active = 0;
}

TEST(Security, BadSignatureBreaksTheConnectionAndNothingMoreIsSent) {
  keys_at_level(2);
  server_side server;
  const bytes good = server.sealed({1, 2, 3});
  const bytes bad = server.sealed({4, 5, 6, 7}, true);
  // A good packet follows the bad one, so the later call that still reports a broken connection
  // does so with valid data waiting.
  feed(good + bad + server.sealed({8}));
  ASSERT_EQ(secure_receive(), RECEIVE_WHOLE);
  EXPECT_EQ(bytes(in_stream.cursor, in_stream.end), (bytes{1, 2, 3}));
  EXPECT_EQ(secure_receive(), RECEIVE_BROKEN);
  EXPECT_EQ(std::u16string(security_failure_text()),
            std::u16string(u"The server's data failed its integrity check."));
  // A failure in receiving also withdraws the permission to send.
  EXPECT_EQ(security_ready(), 0);
  EXPECT_EQ(secure_receive(), RECEIVE_BROKEN);  // the key stream is out of step for good
  wire_capture w;
  stream& s = secure_begin(SEC_ENCRYPT, 1);
  out_u8(s, 0x55);
  out_finish(s);
  secure_send(s, SEC_ENCRYPT);
  EXPECT_TRUE(w.take().empty());
  security_clear();  // the next connection starts whole
  EXPECT_EQ(security_state.receive_broken, 0);
  session_active = 0;
}

// Server certificates: accepted with their key, or refused with the warning the user sees;
// a refused one derives no keys and nothing goes out.
TEST(Security, ServerCertificateTable) {
  const bytes field = MODULUS + bytes(8, 0);
  // The altered modulus is signed afresh, so its signature is valid and the refusal must come from
  // the modulus check itself.
  auto with_modulus = [&](size_t at, uint8_t value) {
    bytes m = field;
    m[at] = value;
    return server_signed_certificate(EXPONENT, m);
  };
  bytes bad_signature = sample_certificate();
  // The signature field is the last 72 bytes of the certificate, so this flips a bit in its tenth
  // byte and leaves the key untouched.
  bad_signature[bad_signature.size() - 72 + 9] ^= 0x10;
  bytes unsigned_certificate = sample_certificate();
  // Removes the 72-byte signature field together with the 4-byte header of its blob.
  unsigned_certificate.resize(unsigned_certificate.size() - 76);
  const char16_t* const SIGNATURE =
      u"The server's certificate is not signed with the terminal server key; the server may "
      u"not be who it claims to be.";
  // Exponents are little-endian, so 00000100 reads as 65536. Clearing the top bit of byte 63
  // leaves a 511-bit modulus, and setting byte 64, the first of the zero bytes behind it, makes
  // one of 513 bits.
  const struct {
    const char* what;
    bytes certificate;
    const char16_t* warning;  // null: accepted
  } rows[] = {
      {"good", sample_certificate(), nullptr},
      {"bad signature", bad_signature, SIGNATURE},
      {"no signature blob", unsigned_certificate, SIGNATURE},
      {"exponent 1", server_signed_certificate(hex("01000000"), field),
       u"The server's RSA key has the public exponent 1; an odd exponent of at least 3 is needed."},
      {"even exponent", server_signed_certificate(hex("00000100"), field),
       u"The server's RSA key has the public exponent 65536; an odd exponent of at least 3 is "
       u"needed."},
      {"even modulus", with_modulus(0, MODULUS[0] & 0xFE),
       u"The server's 512-bit RSA key is not usable: its modulus is even."},
      {"511-bit modulus", with_modulus(63, MODULUS[63] & 0x7F),
       u"The server's RSA key is not usable: its modulus is shorter than the 512 bits it claims."},
      {"513-bit modulus", with_modulus(64, 0x01),
       u"The server's RSA key is not usable: its modulus is longer than the 512 bits it claims."},
      {"zero-length", {}, u"The server's certificate or key is not supported."},
  };
  wire_capture w;
  mcs_user_id = 6;
  for (auto& r : rows) {
    bytes c = r.certificate;
    stream cs = stream_over(c);
    server_public_key key{};
    std::u16string why;
    // The reader is first called on its own, which shows that it hands back the reason itself. The
    // same certificate then goes through the whole security block below, where the reason has to
    // reach the failure text.
    EXPECT_EQ(read_server_certificate(cs, c.size(), &key, &why), r.warning ? 0 : 1) << r.what;
    const std::u16string warning = r.warning ? r.warning : u"";
    if (!r.warning) {
      EXPECT_EQ(range(key.modulus, key.modulus_length), MODULUS);
    } else {
      EXPECT_EQ(why, warning) << r.what;
    }

    run_security_data(security_body(2, r.certificate));
    EXPECT_EQ(security_ready(), r.warning ? 0 : 1) << r.what;
    if (r.warning) {
      EXPECT_EQ(std::u16string(security_failure_text()), warning) << r.what;
    }
    security_exchange();
    EXPECT_EQ(w.take().size(), r.warning ? 0u : 95u) << r.what;
  }
}

TEST(Security, FortyBitIsRefusedWhenItWasNotOffered) {
  // The option is global and changes what the client counts as offered, so the test sets it back
  // to 1 before its last case.
  session_opts.allow_40bit = 0;
  run_security_data(security_body(2, sample_certificate(), 1));
  EXPECT_EQ(security_ready(), 0);
  EXPECT_EQ(std::u16string(security_failure_text()),
            std::u16string(u"The server chose 40-bit encryption, which is turned off."));
  // The same setting must leave 128-bit encryption usable.
  run_security_data(security_body(2, sample_certificate(), 2));
  EXPECT_EQ(security_ready(), 1);
  session_opts.allow_40bit = 1;
  run_security_data(security_body(2, sample_certificate(), 1));
  EXPECT_EQ(security_ready(), 1);
  EXPECT_EQ(security_state.key_length, 8);
}

// A modulus of n bytes that passes every check but primality: odd, its top bit set.
bytes odd_modulus(size_t n) {
  // A fixed pattern is enough because the client needs nothing but the public key. Such a modulus
  // has no known private exponent, so what is sealed with it cannot be opened again in a test.
  bytes m(n);
  for (size_t i = 0; i < n; ++i) m[i] = uint8_t(i * 7 + 3);
  m[0] |= 1;
  // With the top bit set the modulus has exactly 8 * n bits, which the length checks require.
  m[n - 1] |= 0x80;
  return m;
}
bytes pair_modulus(const server_key_pair& k) { return range(k.modulus, k.bytes); }
const bytes F4 = le32(65537);
// A non-zero bit_length makes the key claim a size that its modulus does not have, as with 1024
// claimed over 64 bytes.
bytes proprietary(const bytes& modulus, const bytes& exponent = F4, uint32_t bit_length = 0) {
  return server_signed_certificate(exponent, modulus + bytes(8, 0), bit_length);
}

// Keys from 512 to 4096 bits in whole bytes: the client random goes out encrypted to the
// key's own length, and the exchange PDU's lengths (MCS, the field, TPKT) follow it.
TEST(Security, KeysOfEverySizeSealTheRandomToTheirLength) {
  // The heads are written out so that the three lengths are checked on their own. For 2048 bits
  // the field is 256 + 8 = 264 (0x0108), the MCS length 264 + 8 = 272 (0x0110) and the packet 23 +
  // 264 = 287 (0x011f).
  const struct {
    const char* what;
    bytes modulus;
    const server_key_pair* pair;  // to open the random with; null: not a real key
    const char* head;             // the exchange PDU up to the encrypted random
  } rows[] = {
      {"512", MODULUS, nullptr, "0300005f02f08064000603eb70805001000000" "48000000"},
      {"520", odd_modulus(65), nullptr, "0300006002f08064000603eb70805101000000" "49000000"},
      {"1024", pair_modulus(SERVER_KEY_1024), &SERVER_KEY_1024,
       "0300009f02f08064000603eb70809001000000" "88000000"},
      {"2048", pair_modulus(SERVER_KEY_2048), &SERVER_KEY_2048,
       "0300011f02f08064000603eb70811001000000" "08010000"},
      {"4096", pair_modulus(SERVER_KEY_4096), &SERVER_KEY_4096,
       "0300021f02f08064000603eb70821001000000" "08020000"},
  };
  wire_capture w;
  mcs_user_id = 6;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const size_t n = r.modulus.size();
    run_security_data(security_body(2, proprietary(r.modulus)));
    ASSERT_EQ(security_ready(), 1);
    const security_state_record& st = security_state;
    ASSERT_EQ(st.server_key.modulus_length, n);
    EXPECT_EQ(range(st.server_key.modulus, n), r.modulus);
    security_exchange();
    bytes sent = w.take();
    const bytes head = hex(r.head);
    ASSERT_EQ(sent.size(), head.size() + n + 8);
    EXPECT_EQ(bytes(sent.begin(), sent.begin() + head.size()), head);
    EXPECT_EQ(bytes(sent.begin() + head.size(), sent.end() - 8), range(st.encrypted_random, n));
    EXPECT_EQ(bytes(sent.end() - 8, sent.end()), bytes(8, 0));
    if (!r.pair) continue;
    bytes random = server_rsa_le(range(st.encrypted_random, n),
                                 range(r.pair->private_exponent, n), r.modulus);
    // Above the 32 random bytes the opened number must be zero, so the random is sealed without
    // padding: for the 1024-bit key 96 zero bytes follow it.
    EXPECT_EQ(bytes(random.begin() + 32, random.end()), bytes(n - 32, 0));
    random.resize(32);
    EXPECT_EQ(range(st.mac_key, 16), server_derive_keys(random, SERVER_RANDOM, 2).mac_key);
  }
}

// A key the session cannot use is refused with what it offered and what is taken.
TEST(Security, UnusableKeysAreRefusedSayingWhatWasOffered) {
  // Both start as usable 1024-bit moduli and lose one property each, so a single check is
  // responsible for the refusal.
  bytes even = odd_modulus(128), short_top = odd_modulus(128);
  even[0] &= 0xFE;
  short_top[127] &= 0x7F;
  // Sizes follow from whole bytes: 63 give 504 bits and 513 give 4104, just outside the range at
  // either end. 1020 lies within the range but is not a multiple of 8.
  const struct {
    const char* what;
    bytes certificate;
    const char16_t* warning;
  } rows[] = {
      {"504 bits", proprietary(odd_modulus(63)),
       u"The server offers a 504-bit RSA key; keys of 512 to 4096 bits, in whole bytes, are "
       u"supported."},
      {"4104 bits", proprietary(odd_modulus(513)),
       u"The server offers a 4104-bit RSA key; keys of 512 to 4096 bits, in whole bytes, are "
       u"supported."},
      {"1020 bits", proprietary(odd_modulus(128), F4, 1020),
       u"The server offers a 1020-bit RSA key; keys of 512 to 4096 bits, in whole bytes, are "
       u"supported."},
      {"lengths of 512 bits, 1024 claimed", proprietary(odd_modulus(64), F4, 1024),
       u"The server's RSA key is not usable: its length fields do not agree with its 1024 bits."},
      {"even modulus", proprietary(even),
       u"The server's 1024-bit RSA key is not usable: its modulus is even."},
      {"top bit clear", proprietary(short_top),
       u"The server's RSA key is not usable: its modulus is shorter than the 1024 bits it claims."},
      {"exponent 1", proprietary(pair_modulus(SERVER_KEY_2048), le32(1)),
       u"The server's RSA key has the public exponent 1; an odd exponent of at least 3 is needed."},
      {"even exponent", proprietary(pair_modulus(SERVER_KEY_4096), le32(65538)),
       u"The server's RSA key has the public exponent 65538; an odd exponent of at least 3 is "
       u"needed."},
  };
  wire_capture w;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    run_security_data(security_body(2, r.certificate));
    EXPECT_EQ(security_ready(), 0);
    EXPECT_EQ(std::u16string(security_failure_text()), std::u16string(r.warning));
    security_exchange();
    EXPECT_TRUE(w.take().empty());
  }
}

// The DER of cert with the first occurrence of from replaced by to (of the same length).
bytes patched(bytes cert, const bytes& from, const bytes& to) {
  // The replacement must have the same length: DER stores the lengths of its parts, and a longer
  // one could also be written past the end.
  auto at = std::search(cert.begin(), cert.end(), from.begin(), from.end());
  // An EXPECT rather than an ASSERT, because ASSERT returns without a value and cannot be used in
  // a function that returns bytes. The copy therefore needs its own check below.
  EXPECT_NE(at, cert.end());
  if (at != cert.end()) std::copy(to.begin(), to.end(), at);
  return cert;
}

// X.509 chains: the last certificate's RSA key is the server's, whatever algorithm id it is
// filed under; a chain that does not hold together, or a key outside what is taken, is
// refused with its reason.
TEST(Security, X509ChainsGiveTheirLastCertificatesKey) {
  // Root and leaf hold keys of different sizes, so taking the key from the wrong certificate shows
  // up at once in the modulus.
  const bytes leaf_modulus = pair_modulus(SERVER_KEY_2048);
  const bytes root = server_x509_certificate(pair_modulus(SERVER_KEY_1024), F4, SERVER_KEY_1024,
                                             "Orvin test root");
  const bytes leaf = server_x509_certificate(leaf_modulus, F4, SERVER_KEY_1024, "orvin-server");
  // Stops the test if a certificate could not be built; the rows below would otherwise fail for a
  // reason that has nothing to do with the chain code.
  ASSERT_FALSE(root.empty());
  ASSERT_FALSE(leaf.empty());
  const bytes rsa_encryption = hex("06092a864886f70d010101");
  auto leaf_of = [](const bytes& modulus, const bytes& exponent) {
    return server_x509_certificate(modulus, exponent, SERVER_KEY_1024, "orvin-server");
  };
  bytes temporary = server_x509_chain({root, leaf});
  // Sets the top bit of the little-endian version field, which marks a temporarily issued
  // certificate and must not affect how the chain is read.
  temporary[3] = 0x80;
  bytes count_0 = server_x509_chain({root, leaf}), count_201 = count_0, beyond = count_0;
  // The certificate count follows the 4-byte version, and the first certificate's length follows
  // the count at offset 8.
  count_0[4] = 0;
  count_201[4] = 201;
  beyond[8 + 2] = 0xFF;  // the root's length
  const char16_t* const DAMAGED = u"The server's certificate chain is damaged.";
  // In the 2047-bit row the last byte is the highest, and 0x7F there leaves its top bit clear. The
  // row with the unknown algorithm id changes the last byte of the identifier, so the key has to
  // be recognised by its form.
  const struct {
    const char* what;
    bytes certificate;
    const char16_t* warning;  // null: taken, with the leaf's key
  } rows[] = {
      {"root and leaf", server_x509_chain({root, leaf}), nullptr},
      {"leaf alone", server_x509_chain({leaf}), nullptr},
      {"temporarily issued", temporary, nullptr},
      {"key under an unknown algorithm id",
       server_x509_chain({root, patched(leaf, rsa_encryption, hex("06092a864886f70d01017f"))}),
       nullptr},
      {"no certificates", count_0, DAMAGED},
      {"201 certificates", count_201, DAMAGED},
      {"a certificate past the chain's end", beyond, DAMAGED},
      {"leaf that is no certificate", server_x509_chain({root, bytes(40, 0x30)}),
       u"The server's certificate holds no RSA key; only RSA keys are supported."},
      {"2047-bit leaf", server_x509_chain({root, leaf_of(bytes(255, 0xFF) + bytes{0x7F}, F4)}),
       u"The server offers a 2047-bit RSA key; keys of 512 to 4096 bits, in whole bytes, are "
       u"supported."},
      {"4104-bit leaf", server_x509_chain({root, leaf_of(odd_modulus(513), F4)}),
       u"The server offers a 4104-bit RSA key; keys of 512 to 4096 bits, in whole bytes, are "
       u"supported."},
      {"leaf exponent 1", server_x509_chain({root, leaf_of(leaf_modulus, le32(1))}),
       u"The server's RSA key has the public exponent 1; an odd exponent of at least 3 is needed."},
      {"33-bit exponent", server_x509_chain({root, leaf_of(leaf_modulus, le32(1) + bytes{2})}),
       u"The server's RSA key has a public exponent of more than 32 bits; an odd exponent of at "
       u"least 3 that fits in 32 bits is needed."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    run_security_data(security_body(2, r.certificate));
    EXPECT_EQ(security_ready(), r.warning ? 0 : 1);
    if (r.warning) {
      EXPECT_EQ(std::u16string(security_failure_text()), std::u16string(r.warning));
      continue;
    }
    EXPECT_EQ(range(security_state.server_key.modulus, security_state.server_key.modulus_length),
              leaf_modulus);
    EXPECT_EQ(range(security_state.server_key.exponent, 4), F4);
  }
}

// A method the client did not offer is refused by name, and a server that does not encrypt
// (level or method 0, the fields after the level left out) is told as such.
TEST(Security, ServerChoicesOutsideTheOfferAreRefusedWithTheirReason) {
  const std::u16string NONE =
      u"The server does not encrypt the session (its encryption level is none); this program "
      u"connects only to servers that encrypt it.";
  // Methods are compared as whole values, so 0x03 is refused although each of its bits is offered
  // by itself. The offer named in the warning follows allow_40bit, which is why the 56-bit row
  // with 0 lists 128-bit RC4 alone.
  const struct {
    const char* what;
    bytes body;
    int allow_40bit;
    std::u16string warning;  // empty: taken
  } rows[] = {
      {"FIPS", security_body(4, sample_certificate(), 0x10), 1,
       u"The server chose FIPS (0x10), which was not offered; this program offers 128-bit RC4 and "
       u"40-bit RC4."},
      {"56-bit", security_body(2, sample_certificate(), 0x08), 0,
       u"The server chose 56-bit RC4 (0x08), which was not offered; this program offers 128-bit "
       u"RC4."},
      {"two methods at once", security_body(2, sample_certificate(), 0x03), 1,
       u"The server chose encryption method 0x00000003, which was not offered; this program "
       u"offers 128-bit RC4 and 40-bit RC4."},
      {"level none, nothing after it", hex("00000000" "00000000"), 1, NONE},
      {"level none, method 128-bit", security_body(0), 1, NONE},
      {"method none", security_body(2, sample_certificate(), 0), 1, NONE},
      {"128-bit", security_body(2, sample_certificate(), 0x02), 0, u""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    session_opts.allow_40bit = r.allow_40bit;
    run_security_data(r.body);
    EXPECT_EQ(security_ready(), r.warning.empty() ? 1 : 0);
    if (!r.warning.empty()) {
      EXPECT_EQ(std::u16string(security_failure_text()), r.warning);
    }
  }
  session_opts.allow_40bit = 1;
}


// Packets as the server seals them, each with the plain bytes it should become once opened:
// the RC4 stream runs on over the sealed ones and is renewed after 4096 of them.
struct sealed_stream {
  server_side server;
  // Kept beside the current key because a renewal needs both, and the second one would come out
  // wrong if the initial key were overwritten.
  const bytes initial = hex("b99465830113eabd70a17644c9bc8a24");
  bytes key = initial;
  int packets = 0;
  // Grown in step, so that sealed is what goes over the wire and plain is what the same positions
  // should hold after opening.
  bytes sealed, plain;

  // The signature and the encrypted body.
  bytes seal(const bytes& body) {
    // The count is compared before it is raised, so 4096 means that many packets have used the key
    // and this one is the 4097th. It becomes the first under the new key, hence the reset to 1 and
    // not to 0.
    if (packets++ == 4096) {
      key = server_key_update(initial, key);
      server_rc4_key(server.rc4, key.data(), key.size());
      packets = 1;
    }
    bytes mac = server_mac(server.mac_key, body.data(), body.size()), data = body;
    server_rc4_apply(server.rc4, data.data(), data.size());
    return mac + data;
  }
  void slow(const bytes& body) {
    bytes sealed_body = seal(body);
    bytes mac(sealed_body.begin(), sealed_body.begin() + 8);
    sealed = sealed + indication(hex("08000000") + sealed_body);
    // Headers, flags and signature stay as they were and the body alone changes. The session needs
    // the signature afterwards to check the opened packet.
    plain = plain + indication(hex("08000000") + mac + body);
  }
  void fast(const bytes& body, uint8_t header = 0x80) {
    auto framed = [&](const bytes& rest) {
      // A fast-path length counts its own header. A 200-byte body with its signature is 208, so n
      // is 210; with the second length byte the packet is 211 long and starts 80 80 D3.
      size_t n = rest.size() + 2;
      bytes h = n + 1 < 128 ? bytes{header, uint8_t(n)}
                            : bytes{header, uint8_t(0x80 | (n + 1) >> 8), uint8_t(n + 1)};
      return h + rest;
    };
    // Without the encryption bit the body is framed as it is, with no signature. It neither moves
    // the RC4 stream nor counts towards the renewal.
    if (!(header & 0x80)) return as_is(framed(body));
    bytes sealed_body = seal(body);
    bytes mac(sealed_body.begin(), sealed_body.begin() + 8);
    sealed = sealed + framed(sealed_body);
    plain = plain + framed(mac + body);
  }
  void as_is(const bytes& packet) {
    sealed = sealed + packet;
    plain = plain + packet;
  }
};

// Because 13 is odd the values repeat after 256 bytes and not sooner, so bytes opened at a wrong
// position in the key stream do not match by chance.
bytes counting(size_t n) {
  bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 13 + 1);
  return b;
}

// The worker's filter with the keys of keys_at_level, fed the stream in pieces of the size.
bytes opened_ahead(bytes stream, size_t piece) {
  // The filter is global and keeps its place between pieces, so it is started anew for a run;
  // otherwise a run would begin in the middle of the previous one's state.
  receive_ahead_filter.begin();
  const security_state_record& st = security_state;
  // Hands over the session's current decrypt state, which keys_at_level has just set and no packet
  // has used yet. The comparisons for several piece sizes depend on that state being the same at
  // each call.
  receive_ahead_arm(st.key_length, st.decrypt_key, st.decrypt_initial_key, st.decrypt_rc4);
  // The filter works in place on the local copy, which is then returned. A piece size of 0 would
  // never advance, and the last piece may be shorter than the rest.
  for (size_t at = 0; at < stream.size(); at += piece)
    receive_ahead_filter.take(stream.data() + at, std::min(piece, stream.size() - at));
  return stream;
}

TEST(Security, TheWorkerDecryptsEachSealedPacketInAnyPiecesAndNothingElse) {
  keys_at_level(2);
  sealed_stream s;
  s.slow(counting(5));
  s.as_is(indication(hex("00000000AA")));                 // plain
  s.slow(counting(300));                                   // two-byte indication length
  s.fast(counting(40));
  s.fast(counting(200));                                   // two-byte fast-path length
  s.fast(counting(30), 0x00);                              // fast path, not encrypted
  s.as_is(hex("0300000B06800000000000"));                 // not a data TPDU
  s.as_is(indication(hex("08000000") + bytes{1, 2, 3}));  // too short for its signature
  // An empty body leaves nothing to decrypt but still counts as a sealed packet; missing it would
  // shift the renewal by one.
  s.slow({});
  // Five packets were sealed before this loop, so the pass with i = 4091 is the 4097th and starts
  // the new key.
  for (int i = 0; i < 4100; ++i) s.slow({uint8_t(i)});     // past the key's renewal
  s.slow(counting(20));
  // Pieces of one byte cut headers, lengths and signatures at every place, while the last size
  // hands over the whole stream in one call.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{1000}, s.sealed.size()})
    EXPECT_EQ(opened_ahead(s.sealed, piece), s.plain) << piece;
}

TEST(Security, PacketsOpenedAheadHaveTheirSignaturesCheckedByTheSession) {
  keys_at_level(2);
  sealed_stream s;
  s.slow({1, 2, 3});
  s.as_is(indication(hex("00000000AA")));
  s.slow({4, 5});
  bytes plain = opened_ahead(s.sealed, 3);
  // Tells the session that bodies arrive already decrypted, so it checks the signature without
  // running RC4 over them a second time.
  security_state.opened_ahead = 1;
  feed(plain);
  ASSERT_EQ(secure_receive(), RECEIVE_WHOLE);
  EXPECT_EQ(bytes(in_stream.cursor, in_stream.end), (bytes{1, 2, 3}));
  ASSERT_EQ(secure_receive(), RECEIVE_WHOLE);  // the plain one is dropped at level 2
  EXPECT_EQ(bytes(in_stream.cursor, in_stream.end), (bytes{4, 5}));
  // One the worker did not open fails its signature like a forged one.
  const size_t before = s.sealed.size();
  s.slow({6});
  // Feeds the sealed form of the newest packet alone. The session takes its encrypted body for
  // plain text, so the signature does not match.
  feed(bytes(s.sealed.begin() + static_cast<std::ptrdiff_t>(before), s.sealed.end()));
  EXPECT_EQ(secure_receive(), RECEIVE_BROKEN);
  EXPECT_EQ(std::u16string(security_failure_text()),
            std::u16string(u"The server's data failed its integrity check."));
  // Set back because the flag is global; a later test that feeds sealed packets straight to the
  // session would otherwise fail its signature checks.
  security_state.opened_ahead = 0;
  session_active = 0;
}

}  // namespace
