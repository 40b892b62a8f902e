// SPDX-License-Identifier: Apache-2.0
// The RSA key of a DER X.509 certificate: OpenSSL parses the certificate, the key's own
// DER is walked here, so a key under an algorithm id OpenSSL does not know is read too.
#include <openssl/x509.h>

#include "crypto/crypto.h"

namespace {

// One DER element at *p (before end) with the tag given: its contents in [*body, *body +
// *length), *p moved past it. 0 when it is another tag or does not fit.
int der_element(const uint8_t** p, const uint8_t* end, uint8_t tag, const uint8_t** body,
                size_t* length) {
  const uint8_t* at = *p;
  if (end - at < 2 || at[0] != tag) return 0;
  size_t n = at[1];
  at += 2;
  if (n & 0x80) {
    size_t count = n & 0x7F;
    if (count == 0 || count > 3 || static_cast<size_t>(end - at) < count) return 0;
    n = 0;
    for (size_t i = 0; i < count; ++i) n = n << 8 | *at++;
  }
  if (n > static_cast<size_t>(end - at)) return 0;
  *body = at;
  *length = n;
  *p = at + n;
  return 1;
}

// A non-negative INTEGER as big-endian bytes without leading zeros.
int der_unsigned(const uint8_t** p, const uint8_t* end, std::vector<uint8_t>* out) {
  const uint8_t* body = nullptr;
  size_t n = 0;
  if (!der_element(p, end, 0x02, &body, &n) || n == 0 || (body[0] & 0x80)) return 0;
  while (n > 0 && body[0] == 0) ++body, --n;
  out->assign(body, body + n);
  return 1;
}

}  // namespace

int rsa_public_key_der(const uint8_t* der, size_t length, std::vector<uint8_t>* modulus,
                       std::vector<uint8_t>* exponent) {
  const uint8_t* p = der;
  const uint8_t* end = der + length;
  const uint8_t* body = nullptr;
  size_t n = 0;
  if (!der_element(&p, end, 0x30, &body, &n) || p != end) return 0;
  const uint8_t* q = body;
  return der_unsigned(&q, body + n, modulus) && der_unsigned(&q, body + n, exponent) &&
         q == body + n;
}

int x509_rsa_public_key(const uint8_t* der, size_t length, std::vector<uint8_t>* modulus,
                        std::vector<uint8_t>* exponent) {
  const unsigned char* p = der;
  X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(length));
  if (!certificate) return 0;
  const unsigned char* key = nullptr;
  int key_length = 0;
  int ok = p == der + length &&
           X509_PUBKEY_get0_param(nullptr, &key, &key_length, nullptr,
                                  X509_get_X509_PUBKEY(certificate)) == 1 &&
           key && rsa_public_key_der(key, static_cast<size_t>(key_length), modulus, exponent);
  X509_free(certificate);
  return ok;
}
