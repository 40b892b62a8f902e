// SPDX-License-Identifier: Apache-2.0
// Digest test helpers: a digest fed in pieces cut at chosen offsets, and OpenSSL's digest
// of the same bytes to compare with. Test support only; any thread.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Lower-case hex of n bytes.
std::string hex_text(const uint8_t* p, size_t n);

inline const uint8_t* text_bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// OpenSSL's digest of m as hex.
std::string openssl_digest(const EVP_MD* kind, const std::string& m);

// Our digest of m fed as the pieces between the cuts (ascending offsets), as hex.
template <typename Context, size_t Size>
std::string digest_pieces(void (*init)(Context*), void (*update)(Context*, const uint8_t*, size_t),
                          void (*final)(uint8_t*, Context*), const std::string& m,
                          const std::vector<size_t>& cuts) {
  Context ctx;
  init(&ctx);
  size_t at = 0;
  for (size_t cut : cuts) {
    update(&ctx, text_bytes(m) + at, cut - at);
    at = cut;
  }
  update(&ctx, text_bytes(m) + at, m.size() - at);
  uint8_t d[Size];
  final(d, &ctx);
  return hex_text(d, Size);
}

// "abc" padded to one 64-byte block: 0x80, zeros and its length of 24 bits, little-endian
// (MD5) or big-endian (SHA-1).
std::string padded_abc(int big_endian);

// One context's two digests as hex: of `first`, then, updated again after that final, of
// what followed (for a digest that continues: first || padding || more).
template <typename Context, size_t Size>
std::pair<std::string, std::string> digest_and_continue(
    void (*init)(Context*), void (*update)(Context*, const uint8_t*, size_t),
    void (*final)(uint8_t*, Context*), const std::string& first, const std::string& more) {
  Context ctx;
  init(&ctx);
  update(&ctx, text_bytes(first), first.size());
  uint8_t a[Size], b[Size];
  final(a, &ctx);
  update(&ctx, text_bytes(more), more.size());
  final(b, &ctx);
  return {hex_text(a, Size), hex_text(b, Size)};
}
