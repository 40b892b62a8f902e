// Raw RSA (modular exponentiation) for the client random, on OpenSSL's big numbers.
#include <openssl/bn.h>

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
