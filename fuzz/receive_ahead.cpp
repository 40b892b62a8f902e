// SPDX-License-Identifier: Apache-2.0
// The worker's decryption ahead over arbitrary bytes, cut into pieces at sizes the input's
// first byte picks: framing, header reading and decryption stay inside each piece.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/crypto.h"
#include "rdp/receive_ahead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 64;
  static const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  rc4_state rc4;
  rc4_set_key(key, 16, &rc4);
  receive_ahead_filter.begin();
  receive_ahead_arm(16, key, key, rc4);
  for (size_t at = 1; at < size; at += piece) {
    // An exact-size copy of each piece, so the sanitizer sees any access past it.
    std::vector<uint8_t> copy(data + at, data + std::min(size, at + piece));
    receive_ahead_filter.take(copy.data(), copy.size());
  }
  return 0;
}
