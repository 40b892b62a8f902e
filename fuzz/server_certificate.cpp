// SPDX-License-Identifier: Apache-2.0
// The server certificate reader, close to what it accepts: the input's bytes are edits of an
// X.509 chain around a certificate made once at start (pairs of a 16-bit offset and a
// value), so the DER parser and the key walk see near-valid certificates as well as
// noise; the input is also read as a certificate of its own.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdint>
#include <vector>

#include "rdp/server_certificate.h"

namespace {

std::vector<uint8_t> le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// A self-signed certificate of a fresh 1024-bit key, DER.
std::vector<uint8_t> made_certificate() {
  EVP_PKEY* key = EVP_RSA_gen(1024);
  X509* x = X509_new();
  std::vector<uint8_t> der;
  if (key && x) {
    X509_set_version(x, 2);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    if (X509_sign(x, key, EVP_sha256()) > 0) {
      int n = i2d_X509(x, nullptr);
      der.resize(n > 0 ? size_t(n) : 0);
      unsigned char* p = der.data();
      if (n > 0) i2d_X509(x, &p);
    }
  }
  X509_free(x);
  EVP_PKEY_free(key);
  return der;
}

// Version 2, two certificates (the same one twice), the padding.
std::vector<uint8_t> chain_of(const std::vector<uint8_t>& der) {
  std::vector<uint8_t> c = le32(2);
  for (uint8_t b : le32(2)) c.push_back(b);
  for (int i = 0; i < 2; ++i) {
    for (uint8_t b : le32(uint32_t(der.size()))) c.push_back(b);
    c.insert(c.end(), der.begin(), der.end());
  }
  c.insert(c.end(), 16, 0);
  return c;
}

void read_as_certificate(std::vector<uint8_t> bytes) {
  stream s;
  s.data = s.cursor = bytes.data();
  s.end = bytes.data() + bytes.size();
  server_public_key key;
  read_server_certificate(s, bytes.size(), &key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> chain = chain_of(made_certificate());
  std::vector<uint8_t> edited = chain;
  for (size_t i = 0; i + 2 < size; i += 3)
    edited[(size_t(data[i]) << 8 | data[i + 1]) % edited.size()] = data[i + 2];
  read_as_certificate(edited);
  read_as_certificate(std::vector<uint8_t>(data, data + size));
  return 0;
}
