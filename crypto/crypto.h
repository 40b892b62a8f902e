// SPDX-License-Identifier: Apache-2.0
// MD5, SHA-1, RC4, the raw RSA operation and the RSA key of an X.509 certificate, used by
// the security layer and licensing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct md5_context {
  uint32_t state[4];
  uint64_t count;  // bytes hashed so far
  uint8_t buffer[64];
  unsigned fill;
};

struct sha1_context {
  uint32_t state[5];
  uint64_t count;
  uint8_t buffer[64];
  unsigned fill;
};

// Kept in the word-sized layout OpenSSL's RC4 runs on (two indices, then the 256 entries
// as 32-bit words), so a call runs on it directly; only rc4.cpp looks inside. A state that
// is all zero bytes is a valid (useless) one.
struct rc4_state {
  alignas(4) uint8_t words[4 * 258];
};

// The digests share one contract. update never changes the caller's data. final pads the
// message through update and writes the digest; the context is then the running hash of
// (message || padding), so further updates continue it (the client random's whitening
// does so), and its block buffer is wiped, so none of the message's bytes stay behind. A
// new digest starts with init. Any thread, on the caller's own context.
void md5_init(md5_context* ctx);
void md5_update(md5_context* ctx, const uint8_t* data, size_t length);
void md5_final(uint8_t digest[16], md5_context* ctx);

void sha1_init(sha1_context* ctx);
void sha1_update(sha1_context* ctx, const uint8_t* data, size_t length);
void sha1_final(uint8_t digest[20], sha1_context* ctx);

void rc4_set_key(const uint8_t* key, size_t key_length, rc4_state* state);
void rc4_crypt(uint8_t* buffer, size_t length, rc4_state* state);

// result = base ^ exponent mod modulus, all big-endian byte strings. Writes the result
// without leading zeros into out (room for modulus_length bytes) and returns its length,
// or -1 on failure.
int rsa_mod_exp(const uint8_t* base, size_t base_length, const uint8_t* exponent,
                size_t exponent_length, const uint8_t* modulus, size_t modulus_length,
                uint8_t* out);
// RSA of a little-endian number with a little-endian key of modulus_length bytes (at most
// 512): modulus_length bytes out, zero-padded at the high end. 0 when the input is longer
// than the modulus or the operation failed.
int rsa_encrypt_le(const uint8_t* input, size_t input_length, const uint8_t* modulus,
                   size_t modulus_length, const uint8_t exponent[4], uint8_t* out);

// The RSA public key {modulus, exponent} of a DER RSAPublicKey (a SEQUENCE of two
// non-negative INTEGERs filling exactly length bytes): both big-endian without leading
// zero bytes. 0 for anything else.
int rsa_public_key_der(const uint8_t* der, size_t length, std::vector<uint8_t>* modulus,
                       std::vector<uint8_t>* exponent);
// The same from the subject public key of a DER X.509 certificate of exactly length bytes,
// whatever algorithm id the certificate gives the key. 0 when the certificate does not
// parse or its key is not of that form.
int x509_rsa_public_key(const uint8_t* der, size_t length, std::vector<uint8_t>* modulus,
                        std::vector<uint8_t>* exponent);
