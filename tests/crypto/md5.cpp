// SPDX-License-Identifier: Apache-2.0
// MD5 against the RFC 1321 suite, every split of the input, and continuation after final.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "tests/support/digest_pieces.h"

namespace {

std::string md5_pieces(const std::string& m, const std::vector<size_t>& cuts) {
  return digest_pieces<md5_context, 16>(md5_init, md5_update, md5_final, m, cuts);
}

std::string openssl_md5(const std::string& m) { return openssl_digest(EVP_md5(), m); }

struct vector_case {
  const char* message;
  const char* digest;
};

constexpr vector_case rfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0",
     "57edf4a22be3c955ac49da2e2107b67a"},
    // 56 bytes: the length field no longer fits the last block.
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "8215ef0796a20bcaaae116d3876c664a"},
};

TEST(md5, published_vectors_hold_for_every_split) {
  for (const auto& v : rfc1321) {
    std::string m = v.message;
    EXPECT_EQ(md5_pieces(m, {}), v.digest) << m;
    for (size_t a = 0; a <= m.size(); a++)
      for (size_t b = a; b <= m.size(); b++)
        ASSERT_EQ(md5_pieces(m, {a, a, b}), v.digest) << m << " cut at " << a << "," << b;
  }
}

// Lengths around the block and length-field boundaries (55, 56, 63, 64, 65, 119, 120, 128),
// each split at every offset, against OpenSSL's digest of the same bytes.
TEST(md5, boundary_lengths_match_openssl_for_every_split) {
  for (size_t length = 0; length <= 130; length++) {
    std::string m;
    for (size_t i = 0; i < length; i++) m += char(i * 7 + 3);
    std::string want = openssl_md5(m);
    for (size_t cut = 0; cut <= length; cut++)
      ASSERT_EQ(md5_pieces(m, {cut}), want) << "length " << length << " cut " << cut;
  }
}

TEST(md5, million_a_in_chunks_of_every_boundary_size) {
  std::string m(1000000, 'a');
  for (size_t chunk : {1000000u, 1u, 55u, 56u, 63u, 64u, 65u, 4096u}) {
    std::vector<size_t> cuts;
    for (size_t at = chunk; at < m.size(); at += chunk) cuts.push_back(at);
    EXPECT_EQ(md5_pieces(m, cuts), "7707d6ae4e027c70eea2a935c2296f21") << chunk;
  }
}

// After final the context holds the hash of (message || padding); more data continues it.
TEST(md5, update_after_final_continues_over_the_padded_message) {
  auto [first, second] =
      digest_and_continue<md5_context, 16>(md5_init, md5_update, md5_final, "abc", "more");
  EXPECT_EQ(first, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(second, openssl_md5(padded_abc(0) + "more"));
}

// The block buffer last held the message's tail (here a would-be key): final wipes it.
TEST(md5, final_keeps_none_of_the_message) {
  const std::string secret(70, 'k');
  md5_context ctx;
  md5_init(&ctx);
  md5_update(&ctx, text_bytes(secret), secret.size());
  uint8_t d[16];
  md5_final(d, &ctx);
  EXPECT_EQ(hex_text(d, 16), openssl_md5(secret));
  for (size_t i = 0; i < sizeof ctx.buffer; i++) ASSERT_EQ(ctx.buffer[i], 0) << "buffer byte " << i;
}

}  // namespace
