// SPDX-License-Identifier: Apache-2.0
// Raw RSA on known keys: the protocol samples (little-endian on the wire, reversed here)
// and small numbers that show the short result and the failure case.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "tests/support/fixture_bytes.h"
#include "tests/support/sample_keys.h"

namespace {

// The protocol carries numbers little-endian; the operation takes big-endian strings.
std::vector<uint8_t> unhex_le(const std::string& s) {
  auto v = hex(s);
  std::reverse(v.begin(), v.end());
  return v;
}

std::vector<uint8_t> mod_exp(const std::vector<uint8_t>& base, const std::vector<uint8_t>& exp,
                             const std::vector<uint8_t>& mod) {
  std::vector<uint8_t> out(mod.size() + 1, 0xee);
  int n = rsa_mod_exp(base.data(), base.size(), exp.data(), exp.size(), mod.data(), mod.size(),
                      out.data());
  if (n < 0) return {0xde, 0xad};
  EXPECT_EQ(out[size_t(n)], 0xee) << "wrote past the result";
  out.resize(size_t(n));
  return out;
}

const char* sample_modulus = SAMPLE_MODULUS_HEX;
const char* sample_private = SAMPLE_PRIVATE_HEX;
const char* sample_random = SAMPLE_RANDOM_HEX;
const char* sample_encrypted =
    "c0129666be28607bb0b403feda386ab9399d10a276b88b4ce4259a229ee00134d4c13738b7ef500955c5b335"
    "179ebd9e45933cd85de67ca9c3702e18f2237109";

TEST(rsa, client_random_sample_encrypts_and_decrypts_back) {
  auto mod = unhex_le(sample_modulus);
  auto enc = mod_exp(unhex_le(sample_random), unhex_le(SAMPLE_EXPONENT_HEX), mod);
  EXPECT_EQ(enc, unhex_le(sample_encrypted));
  // The private exponent undoes it: the random comes back (its top byte 0xff is nonzero).
  EXPECT_EQ(mod_exp(enc, unhex_le(sample_private), mod), unhex_le(sample_random));
}

// The signature of a published server certificate opened with the signing key: the result
// has a leading zero byte, so it comes back one byte shorter than the 64-byte modulus.
TEST(rsa, certificate_signature_opens_to_a_short_result) {
  auto mod = unhex_le(
      "3d3a5ebd72433ec94dbbc11e4aba5fcb3e882087eff5c1e2d7b76b9af2524595ce63656b583afeef7ce7bf"
      "fe3df65c7d6c5e06091af561bb2093095f056dea87");
  auto sig = unhex_le(
      "e9e1d628468b4ef50adffdee2199acb4e18f5f815782ef9d965263271829dbb34afd9ada42adb5692189"
      "0e1dc04c1aa8aa713e0f54b99ae499683f6cd67684610000000000000000");
  auto plain = mod_exp(sig, unhex_le("5b7b88c0"), mod);
  EXPECT_EQ(plain.size(), 63u);
  EXPECT_EQ(plain, unhex_le(
                       "406ac06d77a1a7f72e8f81ab4d24a6c500ffffffffffffffffffffffffffffffffffff"
                       "ffffffffffffffffffffffffffffffffffffffffffffffffffffff01"));
}

TEST(rsa, small_numbers_and_failures) {
  struct small_case {
    std::vector<uint8_t> base, exp, mod, want;
  } cases[] = {
      {{0x02}, {0x03}, {0x00, 0x01, 0x01}, {0x08}},           // 8 mod 257: one byte of three
      {{0x01, 0x01}, {0x05}, {0x01, 0x01}, {}},               // base = modulus: zero, no bytes
      {{0x12, 0x34}, {0x00}, {0x00, 0x00, 0x07}, {0x01}},     // x^0 = 1
      {{0x02}, {0x03}, {0x00, 0x00}, {0xde, 0xad}},           // zero modulus fails with -1
  };
  for (const auto& c : cases) EXPECT_EQ(mod_exp(c.base, c.exp, c.mod), c.want);
}

}  // namespace
