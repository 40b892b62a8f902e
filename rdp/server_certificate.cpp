// SPDX-License-Identifier: Apache-2.0
#include "rdp/server_certificate.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/crypto.h"

// The terminal-server signing key every proprietary certificate is signed with, as the
// protocol publishes it.
const uint8_t TS_SIGNING_MODULUS[64] = {
    0x3d, 0x3a, 0x5e, 0xbd, 0x72, 0x43, 0x3e, 0xc9, 0x4d, 0xbb, 0xc1, 0x1e, 0x4a, 0xba, 0x5f,
    0xcb, 0x3e, 0x88, 0x20, 0x87, 0xef, 0xf5, 0xc1, 0xe2, 0xd7, 0xb7, 0x6b, 0x9a, 0xf2, 0x52,
    0x45, 0x95, 0xce, 0x63, 0x65, 0x6b, 0x58, 0x3a, 0xfe, 0xef, 0x7c, 0xe7, 0xbf, 0xfe, 0x3d,
    0xf6, 0x5c, 0x7d, 0x6c, 0x5e, 0x06, 0x09, 0x1a, 0xf5, 0x61, 0xbb, 0x20, 0x93, 0x09, 0x5f,
    0x05, 0x6d, 0xea, 0x87,
};
const uint8_t TS_SIGNING_EXPONENT[4] = {0x5b, 0x7b, 0x88, 0xc0};

namespace {

constexpr uint32_t RSA1_MAGIC = 0x31415352;
// The certificate's version without its "temporarily issued" bit.
constexpr uint32_t VERSION_MASK = 0x7FFFFFFF, PROPRIETARY = 1, X509_CHAIN = 2;
constexpr uint32_t CHAIN_MAX_CERTIFICATES = 200;
constexpr uint16_t BLOB_PUBLIC_KEY = 6, BLOB_SIGNATURE = 8;
constexpr size_t SIGNATURE_SIZE = 64;
constexpr size_t KEY_BLOB_HEAD = 20;  // magic, key length, bit length, data length, exponent

constexpr const char16_t* NOT_SUPPORTED = u"The server's certificate or key is not supported.";
constexpr const char16_t* NOT_SIGNED =
    u"The server's certificate is not signed with the terminal server key; the server may "
    u"not be who it claims to be.";
constexpr const char16_t* CHAIN_DAMAGED = u"The server's certificate chain is damaged.";
constexpr const char16_t* NO_RSA_KEY =
    u"The server's certificate holds no RSA key; only RSA keys are supported.";
constexpr const char16_t* LONG_EXPONENT =
    u"The server's RSA key has a public exponent of more than 32 bits; an odd exponent of at "
    u"least 3 that fits in 32 bits is needed.";

std::u16string number(uint64_t v) {
  std::string digits = std::to_string(v);
  return std::u16string(digits.begin(), digits.end());
}

int refuse(std::u16string& why, std::u16string text) {
  why = std::move(text);
  return 0;
}

uint32_t le32(const uint8_t b[4]) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A size outside what the session takes, in words with what is supported; empty otherwise.
std::u16string size_problem(uint64_t bits) {
  if (bits % 8 == 0 && bits >= 8 * SERVER_KEY_MIN_BYTES && bits <= 8 * SERVER_KEY_MAX_BYTES)
    return {};
  return u"The server offers a " + number(bits) +
         u"-bit RSA key; keys of 512 to 4096 bits, in whole bytes, are supported.";
}

// The numbers themselves: a modulus of exactly its length (top bit set), odd, and an odd
// exponent of at least 3. Empty when usable.
std::u16string number_problem(const server_public_key& key) {
  const std::u16string bits = number(8 * key.modulus_length);
  if (!(key.modulus[key.modulus_length - 1] & 0x80))
    return u"The server's RSA key is not usable: its modulus is shorter than the " + bits +
           u" bits it claims.";
  if (!(key.modulus[0] & 1))
    return u"The server's " + bits + u"-bit RSA key is not usable: its modulus is even.";
  uint32_t e = le32(key.exponent);
  if (!(e & 1) || e < 3)
    return u"The server's RSA key has the public exponent " + number(e) +
           u"; an odd exponent of at least 3 is needed.";
  return {};
}

// The RSA1 blob of a proprietary certificate, blob_length bytes at s.cursor: its head, then
// the modulus field of bitlen / 8 + 8 bytes whose last 8 are zero.
int proprietary_key(stream& s, size_t blob_length, server_public_key* key, std::u16string& why) {
  if (blob_length < KEY_BLOB_HEAD) return refuse(why, NOT_SUPPORTED);
  uint32_t magic = in_u32_le(s);
  uint32_t field_length = in_u32_le(s);
  uint32_t bits = in_u32_le(s);
  uint32_t data_length = in_u32_le(s);
  in_bytes(s, key->exponent, 4);
  if (s.error || magic != RSA1_MAGIC) return refuse(why, NOT_SUPPORTED);
  why = size_problem(bits);
  if (!why.empty()) return 0;
  size_t n = bits / 8;
  if (field_length != n + 8 || data_length != n - 1 || field_length > blob_length - KEY_BLOB_HEAD)
    return refuse(why, u"The server's RSA key is not usable: its length fields do not agree "
                       u"with its " + number(bits) + u" bits.");
  const uint8_t* field = in_view(s, field_length);
  if (!field) return refuse(why, NOT_SUPPORTED);
  if (std::any_of(field + n, field + n + 8, [](uint8_t b) { return b != 0; }))
    return refuse(why, u"The server's RSA key is not usable: its modulus is longer than the " +
                           number(bits) + u" bits it claims.");
  std::memcpy(key->modulus, field, n);
  key->modulus_length = n;
  why = number_problem(*key);
  return why.empty();
}

// The signature opens with the signing key to the MD5 of the signed bytes, a zero byte,
// 0xFF up to a final 0x01 and the top byte zero.
int signature_matches(const uint8_t* signed_bytes, size_t signed_length,
                      const uint8_t signature[SIGNATURE_SIZE]) {
  uint8_t want[SIGNATURE_SIZE], opened[SIGNATURE_SIZE];
  md5_context ctx;
  md5_init(&ctx);
  md5_update(&ctx, signed_bytes, signed_length);
  md5_final(want, &ctx);
  want[16] = 0x00;
  std::memset(want + 17, 0xFF, SIGNATURE_SIZE - 19);
  want[SIGNATURE_SIZE - 2] = 0x01;
  want[SIGNATURE_SIZE - 1] = 0x00;
  return rsa_encrypt_le(signature, SIGNATURE_SIZE, TS_SIGNING_MODULUS, sizeof TS_SIGNING_MODULUS,
                        TS_SIGNING_EXPONENT, opened) &&
         std::memcmp(opened, want, SIGNATURE_SIZE) == 0;
}

// The blobs of a proprietary certificate after its 12-byte head: the key is read once the
// signature over the certificate up to the key blob's end has been found good.
int proprietary_certificate(stream& s, uint8_t* start, uint8_t* end, server_public_key* key,
                            std::u16string& why) {
  uint8_t* key_blob = nullptr;
  size_t key_length = 0;
  const uint8_t* signature = nullptr;
  while (s.cursor < end) {
    uint16_t type = in_u16_le(s);
    uint16_t blob_length = in_u16_le(s);
    if (s.error || s.cursor > end || blob_length > static_cast<size_t>(end - s.cursor))
      return refuse(why, NOT_SUPPORTED);
    if (type == BLOB_PUBLIC_KEY) {
      key_blob = s.cursor;
      key_length = blob_length;
    } else if (type == BLOB_SIGNATURE && blob_length >= SIGNATURE_SIZE) {
      signature = s.cursor;
    }
    s.cursor += blob_length;
  }
  if (!key_blob) return refuse(why, NOT_SUPPORTED);
  if (!signature || !signature_matches(start, size_t(key_blob + key_length - start), signature))
    return refuse(why, NOT_SIGNED);
  stream blob = s;
  blob.cursor = key_blob;
  blob.end = key_blob + key_length;
  return proprietary_key(blob, key_length, key, why);
}

size_t bit_count(const std::vector<uint8_t>& big_endian) {
  if (big_endian.empty()) return 0;
  size_t bits = 8 * big_endian.size();
  for (uint8_t top = big_endian[0]; !(top & 0x80); top = uint8_t(top << 1)) --bits;
  return bits;
}

// An X.509 chain after its version: the count, then each certificate's length and DER; the
// last is the server's own. The padding after the chain is skipped with the rest.
int x509_chain(stream& s, uint8_t* end, server_public_key* key, std::u16string& why) {
  uint32_t count = in_u32_le(s);
  if (s.error || s.cursor > end || count == 0 || count > CHAIN_MAX_CERTIFICATES)
    return refuse(why, CHAIN_DAMAGED);
  const uint8_t* leaf = nullptr;
  size_t leaf_length = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = in_u32_le(s);
    if (s.error || s.cursor > end || length > static_cast<size_t>(end - s.cursor))
      return refuse(why, CHAIN_DAMAGED);
    leaf = s.cursor;
    leaf_length = length;
    s.cursor += length;
  }
  s.cursor = end;
  std::vector<uint8_t> modulus, exponent;
  if (!x509_rsa_public_key(leaf, leaf_length, &modulus, &exponent)) return refuse(why, NO_RSA_KEY);
  why = size_problem(bit_count(modulus));
  if (!why.empty()) return 0;
  if (exponent.size() > 4) return refuse(why, LONG_EXPONENT);
  key->modulus_length = modulus.size();
  std::reverse_copy(modulus.begin(), modulus.end(), key->modulus);
  std::memset(key->exponent, 0, 4);
  std::reverse_copy(exponent.begin(), exponent.end(), key->exponent);
  why = number_problem(*key);
  return why.empty();
}

int certificate_check(stream& s, size_t length, server_public_key* key, std::u16string& why) {
  if (length > in_remaining(s)) return refuse(why, NOT_SUPPORTED);
  uint8_t* start = s.cursor;
  uint8_t* end = s.cursor + length;
  uint32_t version = in_u32_le(s) & VERSION_MASK;
  if (!s.error && s.cursor <= end && version == X509_CHAIN) return x509_chain(s, end, key, why);
  in_skip(s, 8);  // signature and key algorithm ids
  if (s.error || version != PROPRIETARY || s.cursor > end) return refuse(why, NOT_SUPPORTED);
  return proprietary_certificate(s, start, end, key, why);
}

}  // namespace

int read_server_certificate(stream& s, size_t length, server_public_key* key,
                            std::u16string* why) {
  std::u16string reason;
  key->modulus_length = 0;
  int ok = certificate_check(s, length, key, reason);
  if (!ok) key->modulus_length = 0;
  if (why) *why = ok ? std::u16string() : reason;
  return ok;
}

int same_server_key(const server_public_key& a, const server_public_key& b) {
  return a.modulus_length == b.modulus_length &&
         std::memcmp(a.modulus, b.modulus, a.modulus_length) == 0 &&
         std::memcmp(a.exponent, b.exponent, 4) == 0;
}
