// SPDX-License-Identifier: Apache-2.0
// MD5 message digest (RFC 1321), used for key derivation and packet signatures.
#include <bit>
#include <cstring>

#include "crypto/crypto.h"
#include "crypto/digest_blocks.h"

namespace {

constexpr uint32_t md5_initial[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Sine-derived constants, one per step.
constexpr uint32_t md5_k[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

constexpr int md5_shift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22,
                               5,  9,  14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 5,  9,  14, 20,
                               4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                               6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// Message word used by each step.
constexpr int md5_word[64] = {0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                              1, 6, 11, 0,  5,  10, 15, 4,  9,  14, 3,  8,  13, 2,  7,  12,
                              5, 8, 11, 14, 1,  4,  7,  10, 13, 0,  3,  6,  9,  12, 15, 2,
                              0, 7, 14, 5,  12, 3,  10, 1,  8,  15, 6,  13, 4,  11, 2,  9};

inline uint32_t rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

inline uint32_t md5_round_function(int step, uint32_t b, uint32_t c, uint32_t d) {
  if (step < 16) return d ^ (b & (c ^ d));
  if (step < 32) return (d & b) + (~d & c);  // the two terms never share a bit
  if (step < 48) return b ^ c ^ d;
  return c ^ (b | ~d);
}

// One 64-byte block; the loop is unrolled so every table lookup folds to a constant.
void md5_transform(uint32_t state[4], const uint8_t* block) {
  uint32_t x[16];
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(x, block, 64);
  } else {
    for (int n = 0; n < 16; n++)
      x[n] = uint32_t(block[4 * n]) | uint32_t(block[4 * n + 1]) << 8 |
             uint32_t(block[4 * n + 2]) << 16 | uint32_t(block[4 * n + 3]) << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
#pragma GCC unroll 64
  for (int step = 0; step < 64; step++) {
    // The sum without the round function does not wait for b, c and d.
    uint32_t f = (a + md5_k[step] + x[md5_word[step]]) + md5_round_function(step, b, c, d);
    a = d;
    d = c;
    c = b;
    b = b + rotl(f, md5_shift[step]);
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void md5_init(md5_context* ctx) {
  std::memcpy(ctx->state, md5_initial, sizeof md5_initial);
  ctx->count = 0;
  ctx->fill = 0;
  std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void md5_update(md5_context* ctx, const uint8_t* data, size_t length) {
  if (length == 0) return;
  ctx->count += length;
  digest_blocks(ctx->buffer, ctx->fill, data, length, [ctx](const uint8_t* blocks, size_t count) {
    for (size_t n = 0; n < count; n++) md5_transform(ctx->state, blocks + 64 * n);
  });
}

// The padding goes through md5_update like message bytes, so the context stays a valid
// running hash of (message || padding) afterwards.
void md5_final(uint8_t digest[16], md5_context* ctx) {
  static constexpr uint8_t padding[64] = {0x80};
  uint64_t bits = ctx->count * 8;
  uint8_t length_le[8];
  for (int n = 0; n < 8; n++) length_le[n] = uint8_t(bits >> (8 * n));
  unsigned used = unsigned(ctx->count % 64);
  md5_update(ctx, padding, used < 56 ? 56 - used : 120 - used);
  md5_update(ctx, length_le, 8);
  for (int n = 0; n < 4; n++)
    for (int b = 0; b < 4; b++) digest[4 * n + b] = uint8_t(ctx->state[n] >> (8 * b));
  digest_wipe_buffer(ctx->buffer);
}
