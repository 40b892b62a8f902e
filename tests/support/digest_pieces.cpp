// SPDX-License-Identifier: Apache-2.0
#include "tests/support/digest_pieces.h"

std::string hex_text(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) s += {digits[p[i] >> 4], digits[p[i] & 15]};
  return s;
}

std::string padded_abc(int big_endian) {
  std::string length(8, '\0');
  // 24 fits in one byte, the last of the eight in big-endian order and the first in little-endian.
  length[big_endian ? 7 : 0] = 24;
  // 4 + 52 + 8 = 64 bytes.
  return std::string("abc\x80", 4) + std::string(52, '\0') + length;
}

std::string openssl_digest(const EVP_MD* kind, const std::string& m) {
  uint8_t d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(m.data(), m.size(), d, &n, kind, nullptr);
  return hex_text(d, n);
}
