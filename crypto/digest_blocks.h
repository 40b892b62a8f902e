// SPDX-License-Identifier: Apache-2.0
// The 64-byte block buffering shared by MD5 and SHA-1. Internal to crypto/; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Hands data to transform(blocks, count) in whole 64-byte blocks, completing a partial
// block kept in buffer (fill bytes of it) first and keeping what is left over there.
// After a final the buffer holds only the padded tail of the message: wiped, it keeps no
// message bytes (the fill is 0 then, so nothing of the running hash is lost).
inline void digest_wipe_buffer(uint8_t (&buffer)[64]) {
  volatile uint8_t* p = buffer;  // a store the compiler may not drop
  for (size_t i = 0; i < 64; i++) p[i] = 0;
}

template <typename Transform>
void digest_blocks(uint8_t (&buffer)[64], unsigned& fill, const uint8_t* data, size_t length,
                   Transform transform) {
  if (fill) {
    size_t take = 64 - fill < length ? 64 - fill : length;
    std::memcpy(buffer + fill, data, take);
    fill += unsigned(take);
    data += take;
    length -= take;
    if (fill < 64) return;
    transform(buffer, 1);
    fill = 0;
  }
  if (length >= 64) transform(data, length / 64);
  data += length / 64 * 64;
  length %= 64;
  std::memcpy(buffer, data, length);
  fill = unsigned(length);
}
