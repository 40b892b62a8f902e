// SPDX-License-Identifier: Apache-2.0
#include "tests/support/server_crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <algorithm>

#include "tests/support/server_keys.h"

namespace {

// Feeds the parts one after another into a single hash, so the result equals hashing their
// concatenation and the order of the parts matters.
byte_vector digest(const EVP_MD* md, std::initializer_list<byte_vector> parts) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, md, nullptr);
  for (const byte_vector& p : parts) EVP_DigestUpdate(ctx, p.data(), p.size());
  byte_vector out(EVP_MD_size(md));
  unsigned n = 0;
  EVP_DigestFinal_ex(ctx, out.data(), &n);
  EVP_MD_CTX_free(ctx);
  return out;
}

byte_vector reversed(byte_vector v) {
  std::reverse(v.begin(), v.end());
  return v;
}

const byte_vector pad1(40, 0x36);
const byte_vector pad2(48, 0x5C);

byte_vector le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

void put16(byte_vector& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}

// Does no bounds check: from + count must not exceed v.size().
byte_vector slice(const byte_vector& v, size_t from, size_t count) {
  return byte_vector(v.begin() + from, v.begin() + from + count);
}

}  // namespace

byte_vector server_md5(std::initializer_list<byte_vector> parts) { return digest(EVP_md5(), parts); }
byte_vector server_sha1(std::initializer_list<byte_vector> parts) { return digest(EVP_sha1(), parts); }

// The key repeats through the modulo when it is shorter than 256 bytes, so length must be at least
// 1.
void server_rc4_key(server_rc4& r, const uint8_t* key, size_t length) {
  for (int k = 0; k < 256; ++k) r.s[k] = uint8_t(k);
  uint8_t j = 0;
  for (int k = 0; k < 256; ++k) {
    j = uint8_t(j + r.s[k] + key[k % length]);
    std::swap(r.s[k], r.s[j]);
  }
  r.i = r.j = 0;
}

// Works in place and advances r, so consecutive calls continue one keystream: 10 bytes then 20
// give the same output as 30 at once. Encrypting and decrypting are the same operation.
void server_rc4_apply(server_rc4& r, uint8_t* data, size_t length) {
  for (size_t k = 0; k < length; ++k) {
    r.i = uint8_t(r.i + 1);
    r.j = uint8_t(r.j + r.s[r.i]);
    std::swap(r.s[r.i], r.s[r.j]);
    data[k] ^= r.s[uint8_t(r.s[r.i] + r.s[r.j])];
  }
}

byte_vector server_rc4_once(const byte_vector& key, const byte_vector& data) {
  server_rc4 r;
  server_rc4_key(r, key.data(), key.size());
  byte_vector out = data;
  server_rc4_apply(r, out.data(), out.size());
  return out;
}

// Operands and result are little-endian, while BN_bin2bn reads big-endian, hence the reversed
// copies. Returns an empty vector if an allocation or the exponentiation fails.
byte_vector server_rsa_le(const byte_vector& base, const byte_vector& exponent,
                          const byte_vector& modulus) {
  byte_vector b = reversed(base), e = reversed(exponent), m = reversed(modulus);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* bb = BN_bin2bn(b.data(), int(b.size()), nullptr);
  BIGNUM* be = BN_bin2bn(e.data(), int(e.size()), nullptr);
  BIGNUM* bm = BN_bin2bn(m.data(), int(m.size()), nullptr);
  BIGNUM* r = BN_new();
  byte_vector out;
  if (ctx && bb && be && bm && r && BN_mod_exp(r, bb, be, bm, ctx) == 1) {
    // Zero-padding to the modulus size keeps the length fixed even when the number itself is
    // shorter.
    out.assign(modulus.size(), 0);
    BN_bn2lebinpad(r, out.data(), int(out.size()));
  }
  BN_free(bb);
  BN_free(be);
  BN_free(bm);
  BN_clear_free(r);
  BN_CTX_free(ctx);
  return out;
}

// Returns three MD5 digests, 48 bytes. The salt grows each round: letter 'A' gives "A", "BB",
// "CCC", and 'X' gives "X", "YY", "ZZZ".
byte_vector server_salted_hash(const byte_vector& secret, char letter,
                               const byte_vector& first_random, const byte_vector& second_random) {
  byte_vector out;
  for (int i = 0; i < 3; ++i) {
    byte_vector salt(i + 1, uint8_t(letter + i));
    byte_vector sha = server_sha1({salt, secret, first_random, second_random});
    byte_vector md = server_md5({secret, sha});
    out.insert(out.end(), md.begin(), md.end());
  }
  return out;
}

// Both randoms must hold at least 24 bytes. Their first 24 form the 48-byte premaster, but the
// hashes take them whole.
server_session_keys server_derive_keys(const byte_vector& client_random,
                                       const byte_vector& server_random, uint32_t method) {
  byte_vector premaster = slice(client_random, 0, 24);
  byte_vector server_part = slice(server_random, 0, 24);
  premaster.insert(premaster.end(), server_part.begin(), server_part.end());
  byte_vector master = server_salted_hash(premaster, 'A', client_random, server_random);
  byte_vector block = server_salted_hash(master, 'X', client_random, server_random);
  server_session_keys k;
  k.mac_key = slice(block, 0, 16);
  k.client_decrypt = server_md5({slice(block, 16, 16), client_random, server_random});
  k.client_encrypt = server_md5({slice(block, 32, 16), client_random, server_random});
  k.key_length = method == 1 ? 8 : 16;
  // Method 1 cuts each key to 8 bytes and overwrites the first three with fixed values, leaving 5
  // bytes, or 40 bits, that vary. Any other method keeps all 16.
  for (byte_vector* key : {&k.mac_key, &k.client_decrypt, &k.client_encrypt}) {
    key->resize(k.key_length);
    if (method == 1) (*key)[0] = 0xD1, (*key)[1] = 0x26, (*key)[2] = 0x9E;
  }
  return k;
}

// The length is hashed ahead of the data, and the first 8 bytes of the 16-byte MD5 are the
// signature.
byte_vector server_mac(const byte_vector& key, const uint8_t* data, size_t length) {
  byte_vector body(data, data + length);
  byte_vector sha = server_sha1({key, pad1, le32(uint32_t(length)), body});
  return slice(server_md5({key, pad2, sha}), 0, 8);
}

// Always mixes in the initial key as well as the current one, so the caller has to keep both. The
// size of initial sets the size of the new key.
byte_vector server_key_update(const byte_vector& initial, const byte_vector& current) {
  byte_vector sha = server_sha1({initial, pad1, current});
  byte_vector key = slice(server_md5({initial, pad2, sha}), 0, initial.size());
  key = server_rc4_once(key, key);
  // The RC4 pass has scrambled every byte, so the fixed 40-bit prefix must be put back afterwards.
  if (key.size() == 8) key[0] = 0xD1, key[1] = 0x26, key[2] = 0x9E;
  return key;
}

// Unlike the session keys, the second pass starts again at 'A' and takes the two randoms in
// swapped order.
server_licence_keys server_licence_derive(const byte_vector& premaster,
                                          const byte_vector& client_random,
                                          const byte_vector& server_random) {
  byte_vector master = server_salted_hash(premaster, 'A', client_random, server_random);
  byte_vector block = server_salted_hash(master, 'A', server_random, client_random);
  server_licence_keys k;
  k.mac_salt = slice(block, 0, 16);
  k.crypt_key = server_md5({slice(block, 16, 16), client_random, server_random});
  return k;
}

// Built like server_mac, but returns all 16 bytes.
byte_vector server_licence_mac(const byte_vector& mac_salt, const byte_vector& data) {
  byte_vector sha = server_sha1({mac_salt, pad1, le32(uint32_t(data.size())), data});
  return server_md5({mac_salt, pad2, sha});
}

byte_vector server_signed_certificate(const byte_vector& exponent, const byte_vector& modulus_field,
                                      uint32_t bit_length) {
  const uint32_t bytes = uint32_t(modulus_field.size() - 8);
  byte_vector c;
  for (uint32_t v : {1u, 1u, 1u}) {  // version 1: proprietary; RSA signature; RSA key
    byte_vector w = le32(v);
    c.insert(c.end(), w.begin(), w.end());
  }
  put16(c, 0x0006);  // public key blob
  put16(c, uint16_t(20 + modulus_field.size()));
  for (uint32_t v : {0x31415352u, bytes + 8, bit_length ? bit_length : 8 * bytes, bytes - 1}) {
    byte_vector w = le32(v);
    c.insert(c.end(), w.begin(), w.end());
  }
  c.insert(c.end(), exponent.begin(), exponent.end());
  c.insert(c.end(), modulus_field.begin(), modulus_field.end());
  byte_vector padded(64, 0xFF);
  byte_vector hash = server_md5({c});
  std::copy(hash.begin(), hash.end(), padded.begin());
  padded[16] = 0x00;
  padded[62] = 0x01;
  padded[63] = 0x00;
  byte_vector signature = server_rsa_le(
      padded, byte_vector(std::begin(ts_signing_private_exponent), std::end(ts_signing_private_exponent)),
      byte_vector(std::begin(ts_signing_modulus), std::end(ts_signing_modulus)));
  for (uint8_t b : {0x08, 0x00, 0x48, 0x00}) c.push_back(b);  // signature blob, 72 bytes
  c.insert(c.end(), signature.begin(), signature.end());
  c.insert(c.end(), 8, 0);
  return c;
}

byte_vector server_key_certificate(const server_key_pair& key) {
  byte_vector field(key.modulus, key.modulus + key.bytes);
  field.insert(field.end(), 8, 0);
  return server_signed_certificate(le32(65537), field);
}

namespace {

// An OpenSSL key of little-endian numbers: public, or a pair when d is given.
EVP_PKEY* rsa_pkey(const byte_vector& n, const byte_vector& e, const byte_vector* d) {
  byte_vector n_be = reversed(n), e_be = reversed(e), d_be = d ? reversed(*d) : byte_vector();
  BIGNUM* bn = BN_bin2bn(n_be.data(), int(n_be.size()), nullptr);
  BIGNUM* be = BN_bin2bn(e_be.data(), int(e_be.size()), nullptr);
  BIGNUM* bd = d ? BN_bin2bn(d_be.data(), int(d_be.size()), nullptr) : nullptr;
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, bn);
  OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, be);
  if (bd) OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_D, bd);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* pkey = nullptr;
  if (EVP_PKEY_fromdata_init(ctx) != 1 ||
      EVP_PKEY_fromdata(ctx, &pkey, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) != 1)
    pkey = nullptr;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  BN_free(bn);
  BN_free(be);
  BN_clear_free(bd);
  return pkey;
}

byte_vector der_of(X509* x) {
  int n = i2d_X509(x, nullptr);
  byte_vector der(size_t(n > 0 ? n : 0));
  unsigned char* p = der.data();
  if (n > 0) i2d_X509(x, &p);
  return der;
}

}  // namespace

byte_vector server_x509_certificate(const byte_vector& modulus, const byte_vector& exponent,
                                    const server_key_pair& issuer, const char* name) {
  const byte_vector issuer_private(issuer.private_exponent, issuer.private_exponent + issuer.bytes);
  EVP_PKEY* subject_key = rsa_pkey(modulus, exponent, nullptr);
  EVP_PKEY* signing_key = rsa_pkey(byte_vector(issuer.modulus, issuer.modulus + issuer.bytes),
                                   le32(65537), &issuer_private);
  X509* x = X509_new();
  byte_vector der;
  if (subject_key && signing_key && x) {
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 365);
    X509_NAME* subject = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_set_issuer_name(x, subject);
    X509_set_pubkey(x, subject_key);
    if (X509_sign(x, signing_key, EVP_sha256()) > 0) der = der_of(x);
  }
  X509_free(x);
  EVP_PKEY_free(subject_key);
  EVP_PKEY_free(signing_key);
  return der;
}

byte_vector server_x509_chain(const std::vector<byte_vector>& certificates) {
  byte_vector c = le32(2);  // version 2: an X.509 chain
  byte_vector count = le32(uint32_t(certificates.size()));
  c.insert(c.end(), count.begin(), count.end());
  for (const byte_vector& der : certificates) {
    byte_vector length = le32(uint32_t(der.size()));
    c.insert(c.end(), length.begin(), length.end());
    c.insert(c.end(), der.begin(), der.end());
  }
  c.insert(c.end(), 8 + 4 * certificates.size(), 0);
  return c;
}
