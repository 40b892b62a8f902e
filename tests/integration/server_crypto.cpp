// SPDX-License-Identifier: Apache-2.0
// The scripted server's own cryptography against published or second-author values, so a
// disagreement between client and server points at the client.
#include "tests/support/server_crypto.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/server_keys.h"
#include "tests/support/server_wire.h"

namespace {

// Takes two digits per byte, so "ffee" gives FF EE and an odd last digit is dropped. A pair that
// does not start with a hex digit makes std::stoi throw, which fails the test.
byte_vector from_hex(const std::string& h) {
  byte_vector v;
  for (size_t i = 0; i + 1 < h.size(); i += 2) v.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
  return v;
}

const byte_vector client_random =
    from_hex("ffee0000000000000000000000000000000000000000000000000000000000ff");
const byte_vector server_random =
    from_hex("1011772030610a12e434a11ef2c39f317da45f01893496e0ff1108697f1ac3d2");

TEST(ServerCrypto, SessionKeysMatchTheReferenceValues) {
  // A null decrypt means the row has no reference value for that key.
  struct row { uint32_t method; const char *mac, *encrypt, *decrypt; };
  // The 8-byte keys of method 1 are the first 8 bytes of the method 2 keys with the first three
  // replaced by D1 26 9E: ec531a8b7aad52da becomes d1269e8b7aad52da.
  const row rows[] = {
      {2, "ec531a8b7aad52da47918d3e3ac7eb10", "98d1265c3a1ba2469d7a2acfbc0fafd9",
       "b99465830113eabd70a17644c9bc8a24"},
      {1, "d1269e8b7aad52da", "d1269e5c3a1ba246", nullptr},
  };
  for (const row& r : rows) {
    server_session_keys k = server_derive_keys(client_random, server_random, r.method);
    EXPECT_EQ(hex(k.mac_key), r.mac) << r.method;
    EXPECT_EQ(hex(k.client_encrypt), r.encrypt) << r.method;
    if (r.decrypt) {
      EXPECT_EQ(hex(k.client_decrypt), r.decrypt);
    }
    EXPECT_EQ(k.key_length, r.method == 1 ? 8 : 16);
  }
}

TEST(ServerCrypto, MacRc4AndKeyUpdateMatchTheReferenceValues) {
  const std::string text = "Hello, RDP 4.0!";
  byte_vector data(text.begin(), text.end());
  byte_vector mac_key = from_hex("ec531a8b7aad52da47918d3e3ac7eb10");
  byte_vector key = from_hex("98d1265c3a1ba2469d7a2acfbc0fafd9");
  EXPECT_EQ(hex(server_mac(mac_key, data.data(), data.size())), "c335fb9cf1f8d8df");
  EXPECT_EQ(hex(server_rc4_once(key, data)), "c650858ee0169bac2b00c75d1dab77");
  byte_vector once = server_key_update(key, key);
  EXPECT_EQ(hex(once), "5fc716d0c3ecde44fb0d4b5688f04878");
  // The first argument stays the initial key and the second is the current one. The update above
  // passes the same key twice, so only this second round shows whether the two are mixed up.
  EXPECT_EQ(hex(server_key_update(key, once)), "02bc6e225748ea9e49d3833284e7745c");
  // An 8-byte key keeps its D1 26 9E prefix through an update; only the last five bytes change.
  byte_vector key40 = from_hex("d1269e5c3a1ba246");
  EXPECT_EQ(hex(server_key_update(key40, key40)), "d1269eef2d6ffc7b");
}

TEST(ServerCrypto, CertificateSignatureOpensWithThePublicSigningKey) {
  byte_vector cert = server_certificate();
  ASSERT_EQ(cert.size(), 184u);
  // The 64 signature bytes start at offset 112, while the hash below covers only bytes 0 to 107.
  byte_vector signature(cert.begin() + 112, cert.begin() + 176);
  byte_vector opened = server_rsa_le(signature, byte_vector(ts_signing_public_exponent, ts_signing_public_exponent + 4),
                                     byte_vector(ts_signing_modulus, ts_signing_modulus + 64));
  byte_vector hash = server_md5({byte_vector(cert.begin(), cert.begin() + 108)});
  ASSERT_EQ(opened.size(), 64u);
  // The opened block is little-endian: 16 bytes of MD5, a 00, FF from 17 to 61, then 01 and 00 at
  // the top.
  EXPECT_TRUE(std::equal(hash.begin(), hash.end(), opened.begin()));
  EXPECT_EQ(opened[16], 0x00);
  EXPECT_EQ(opened[17], 0xFF);
  EXPECT_EQ(opened[61], 0xFF);
  EXPECT_EQ(opened[62], 0x01);
  EXPECT_EQ(opened[63], 0x00);
}

TEST(ServerCrypto, ServerKeyDecryptsWhatItsPublicHalfEncrypts) {
  byte_vector modulus(server_key_modulus, server_key_modulus + 64);
  byte_vector sealed = server_rsa_le(client_random, byte_vector(server_key_public_exponent, server_key_public_exponent + 4), modulus);
  byte_vector opened = server_rsa_le(sealed, byte_vector(server_key_private_exponent, server_key_private_exponent + 64), modulus);
  // The number is little-endian, so the 32 random bytes come first and the cut drops the
  // high-order end.
  opened.resize(32);
  EXPECT_EQ(opened, client_random);
}

}  // namespace
