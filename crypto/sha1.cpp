// SPDX-License-Identifier: Apache-2.0
// SHA-1 message digest (FIPS 180-1), used for key derivation and packet signatures.
#include <cstring>

#include "crypto/crypto.h"
#include "crypto/digest_blocks.h"

// The low-level block interface is deprecated in OpenSSL 3 but is the only one that runs
// on our own context without an allocation.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace {

constexpr uint32_t sha1_initial[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u,
                                      0xc3d2e1f0u};

// The block transform is OpenSSL's (it uses the processor's SHA extensions where present;
// a portable one ran at under half its speed). Buffering and padding stay ours. The
// transform reads the caller's bytes and never writes them.
void sha1_transform(uint32_t state[5], const uint8_t* blocks, size_t count) {
  SHA_CTX c{};
  c.h0 = state[0];
  c.h1 = state[1];
  c.h2 = state[2];
  c.h3 = state[3];
  c.h4 = state[4];
  SHA1_Update(&c, blocks, count * 64);  // whole blocks only: nothing stays in c.data
  state[0] = c.h0;
  state[1] = c.h1;
  state[2] = c.h2;
  state[3] = c.h3;
  state[4] = c.h4;
  OPENSSL_cleanse(&c, sizeof c);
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
  digest_blocks(ctx->buffer, ctx->fill, data, length,
                [ctx](const uint8_t* blocks, size_t count) { sha1_transform(ctx->state, blocks, count); });
}

// As md5_final: the padding goes through sha1_update, so the context may continue.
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
  digest_wipe_buffer(ctx->buffer);
}
