// SPDX-License-Identifier: Apache-2.0
// Raw RSA (modular exponentiation) for the client random, on OpenSSL's big numbers.
#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "crypto/crypto.h"

int rsa_mod_exp(const uint8_t* base, size_t base_length, const uint8_t* exponent,
                size_t exponent_length, const uint8_t* modulus, size_t modulus_length,
                uint8_t* out) {
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* b = BN_bin2bn(base, int(base_length), nullptr);
  BIGNUM* e = BN_bin2bn(exponent, int(exponent_length), nullptr);
  BIGNUM* m = BN_bin2bn(modulus, int(modulus_length), nullptr);
  BIGNUM* r = BN_new();
  int length = -1;
  // A zero modulus makes BN_mod_exp fail; the size check keeps out within its room.
  if (ctx && b && e && m && r && BN_mod_exp(r, b, e, m, ctx) &&
      size_t(BN_num_bytes(r)) <= modulus_length)
    length = BN_bn2bin(r, out);
  BN_clear_free(r);
  BN_clear_free(b);  // the base is the secret client random
  BN_free(e);
  BN_free(m);
  BN_CTX_free(ctx);
  return length;
}

int rsa_encrypt_le(const uint8_t* input, size_t input_length, const uint8_t* modulus,
                   size_t modulus_length, const uint8_t exponent[4], uint8_t* out) {
  constexpr size_t ROOM = 512;
  uint8_t base[ROOM], exp[4], mod[ROOM], result[ROOM];
  if (input_length > modulus_length || modulus_length > ROOM) return 0;
  std::reverse_copy(input, input + input_length, base);
  std::reverse_copy(exponent, exponent + 4, exp);
  std::reverse_copy(modulus, modulus + modulus_length, mod);
  int n = rsa_mod_exp(base, input_length, exp, 4, mod, modulus_length, result);
  OPENSSL_cleanse(base, sizeof base);
  if (n < 0 || static_cast<size_t>(n) > modulus_length) return 0;
  std::memset(out, 0, modulus_length);
  std::reverse_copy(result, result + n, out);
  OPENSSL_cleanse(result, sizeof result);
  return 1;
}
