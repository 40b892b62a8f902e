// SHA-1 message digest (FIPS 180-1), used for key derivation and packet signatures.
#include <cstring>

#include "crypto/crypto.h"

namespace {

constexpr uint32_t sha1_initial[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u,
                                      0xc3d2e1f0u};
constexpr uint32_t sha1_k[4] = {0x5a827999u, 0x6ed9eba1u, 0x8f1bbcdcu, 0xca62c1d6u};

inline uint32_t rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

inline uint32_t sha1_round_function(int step, uint32_t b, uint32_t c, uint32_t d) {
  if (step < 20) return d ^ (b & (c ^ d));
  if (step < 40) return b ^ c ^ d;
  if (step < 60) return (b & c) | (d & (b | c));
  return b ^ c ^ d;
}

// One 64-byte block. The message schedule lives in a local copy, so the caller's bytes
// are only ever read; the unrolled loop folds the round selection to constants.
void sha1_transform(uint32_t state[5], const uint8_t* block) {
  uint32_t w[16];
  for (int n = 0; n < 16; n++)
    w[n] = uint32_t(block[4 * n]) << 24 | uint32_t(block[4 * n + 1]) << 16 |
           uint32_t(block[4 * n + 2]) << 8 | uint32_t(block[4 * n + 3]);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
#pragma GCC unroll 80
  for (int step = 0; step < 80; step++) {
    if (step >= 16)
      w[step & 15] = rotl(w[(step + 13) & 15] ^ w[(step + 8) & 15] ^ w[(step + 2) & 15] ^
                              w[step & 15],
                          1);
    uint32_t t = rotl(a, 5) + sha1_round_function(step, b, c, d) + e + sha1_k[step / 20] +
                 w[step & 15];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

}  // namespace

void sha1_init(sha1_context* ctx) {
  std::memcpy(ctx->state, sha1_initial, sizeof sha1_initial);
  ctx->count = 0;
  ctx->fill = 0;
  std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void sha1_update(sha1_context* ctx, const uint8_t* data, size_t length) {
  if (length == 0) return;
  ctx->count += length;  // bytes; the bit length is formed at the end
  if (ctx->fill) {
    size_t take = 64 - ctx->fill < length ? 64 - ctx->fill : length;
    std::memcpy(ctx->buffer + ctx->fill, data, take);
    ctx->fill += unsigned(take);
    data += take;
    length -= take;
    if (ctx->fill < 64) return;
    sha1_transform(ctx->state, ctx->buffer);
    ctx->fill = 0;
  }
  for (; length >= 64; data += 64, length -= 64) sha1_transform(ctx->state, data);
  std::memcpy(ctx->buffer, data, length);
  ctx->fill = unsigned(length);
}

void sha1_final(uint8_t digest[20], sha1_context* ctx) {
  static constexpr uint8_t padding[64] = {0x80};
  uint64_t bits = ctx->count * 8;
  uint8_t length_be[8];
  for (int n = 0; n < 8; n++) length_be[n] = uint8_t(bits >> (56 - 8 * n));
  unsigned used = unsigned(ctx->count % 64);
  sha1_update(ctx, padding, used < 56 ? 56 - used : 120 - used);
  sha1_update(ctx, length_be, 8);
  for (int n = 0; n < 5; n++)
    for (int b = 0; b < 4; b++) digest[4 * n + b] = uint8_t(ctx->state[n] >> (24 - 8 * b));
  // The context held key material; nothing of it stays behind.
  std::memset(ctx, 0, sizeof *ctx);
}
