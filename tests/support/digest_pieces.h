// Digest test helpers: a digest fed in pieces cut at chosen offsets, and OpenSSL's digest
// of the same bytes to compare with. Test support only; any thread.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string>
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
