// SPDX-License-Identifier: Apache-2.0
// SHA-1 against the FIPS 180-1 vectors, every split of the input; the caller's data stays
// untouched, final keeps no message bytes and the context continues over the padding.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "tests/support/digest_pieces.h"

namespace {

// Both helpers return a digest as hex text, so the code under test, the published values and
// OpenSSL compare as plain strings. The first drives init, update and final over a message split
// at the given cuts; the second supplies the expected digest where no published one is listed.
std::string sha1_pieces(const std::string& m, const std::vector<size_t>& cuts) {
  return digest_pieces<sha1_context, 20>(sha1_init, sha1_update, sha1_final, m, cuts);
}

std::string openssl_sha1(const std::string& m) { return openssl_digest(EVP_sha1(), m); }

struct vector_case {
  const char* message;
  const char* digest;
};

constexpr vector_case fips180[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
};

TEST(sha1, published_vectors_hold_for_every_split) {
  for (const auto& v : fips180) {
    std::string m = v.message;
    // Naming a twice asks for an empty piece between two others: for "abc" with a = 1 and b = 2
    // the pieces are "a", "", "b" and "c".
    for (size_t a = 0; a <= m.size(); a++)
      for (size_t b = a; b <= m.size(); b++)
        ASSERT_EQ(sha1_pieces(m, {a, a, b}), v.digest) << m << " cut at " << a << "," << b;
  }
}

// Padding needs one marker byte and an 8-byte length, so 55 bytes still fit one 64-byte block and
// 56 need a second; 119 and 120 repeat that step one block later.
TEST(sha1, boundary_lengths_match_openssl_for_every_split) {
  for (size_t length = 0; length <= 130; length++) {
    std::string m;
    for (size_t i = 0; i < length; i++) m += char(i * 13 + 5);
    std::string want = openssl_sha1(m);
    for (size_t cut = 0; cut <= length; cut++)
      ASSERT_EQ(sha1_pieces(m, {cut}), want) << "length " << length << " cut " << cut;
  }
}

TEST(sha1, million_a_in_chunks_of_every_boundary_size) {
  std::string m(1000000, 'a');
  for (size_t chunk : {1000000u, 1u, 55u, 56u, 63u, 64u, 65u, 4096u}) {
    std::vector<size_t> cuts;
    // A chunk of the full million yields no cuts, hence a single piece; 4096 leaves a last piece
    // of 576 bytes.
    for (size_t at = chunk; at < m.size(); at += chunk) cuts.push_back(at);
    EXPECT_EQ(sha1_pieces(m, cuts), "34aa973cd4c4daa4f61eeb2bdbad27316534016f") << chunk;
  }
}

TEST(sha1, leaves_caller_data_alone_and_keeps_none_of_it_after_final) {
  std::vector<uint8_t> data(200);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 31 + 1);
  const std::vector<uint8_t> copy = data;
  sha1_context ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, data.data(), 10);
  sha1_update(&ctx, data.data() + 10, 190);  // unaligned whole blocks straight from the caller
  uint8_t d[20];
  sha1_final(d, &ctx);
  EXPECT_EQ(data, copy);
  EXPECT_EQ(hex_text(d, 20), openssl_sha1(std::string(copy.begin(), copy.end())));
  // 200 bytes are three 64-byte blocks and 8 over, so final has a partial block to pad before this
  // check.
  for (size_t i = 0; i < sizeof ctx.buffer; i++) ASSERT_EQ(ctx.buffer[i], 0) << "buffer byte " << i;
}

// The same contract as MD5: after final the context holds the hash of (message || padding).
TEST(sha1, update_after_final_continues_over_the_padded_message) {
  auto [first, second] =
      digest_and_continue<sha1_context, 20>(sha1_init, sha1_update, sha1_final, "abc", "more");
  EXPECT_EQ(first, "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Padded "abc" fills one 64-byte block, so the second digest covers 68 bytes.
  EXPECT_EQ(second, openssl_sha1(padded_abc(1) + "more"));
}

}  // namespace
