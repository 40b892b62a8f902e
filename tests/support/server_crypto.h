// SPDX-License-Identifier: Apache-2.0
// The scripted server's own cryptography, written from the published protocol with
// OpenSSL's digests and big numbers; it shares no code with the client under test, so a
// key or MAC that both sides agree on was computed twice, independently.
// Any thread; every function is pure apart from the RC4 state it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using byte_vector = std::vector<uint8_t>;

// One digest over the concatenation of the given parts.
byte_vector server_md5(std::initializer_list<byte_vector> parts);
byte_vector server_sha1(std::initializer_list<byte_vector> parts);

struct server_rc4 {
  uint8_t s[256];
  uint8_t i = 0, j = 0;
};
void server_rc4_key(server_rc4& r, const uint8_t* key, size_t length);
void server_rc4_apply(server_rc4& r, uint8_t* data, size_t length);

// base^exponent mod modulus with every number little-endian; the result has the modulus's
// length (zero-filled at its high end). Empty on failure.
byte_vector server_rsa_le(const byte_vector& base, const byte_vector& exponent,
                          const byte_vector& modulus);

// The 48-byte salted hash with salts letter, letter+1 x2, letter+2 x3; first_random and
// second_random in the order they enter the SHA-1.
byte_vector server_salted_hash(const byte_vector& secret, char letter,
                               const byte_vector& first_random, const byte_vector& second_random);

// Session keys named from the client's side: client_encrypt is what the server decrypts with.
struct server_session_keys {
  byte_vector mac_key;         // key_length bytes
  byte_vector client_encrypt;  // key_length bytes
  byte_vector client_decrypt;  // key_length bytes
  int key_length = 0;          // 8 for the 40-bit method, else 16
};
server_session_keys server_derive_keys(const byte_vector& client_random,
                                       const byte_vector& server_random, uint32_t method);

// The 8-byte data signature.
byte_vector server_mac(const byte_vector& key, const uint8_t* data, size_t length);
// The key after 4096 packets, from the initial and the current key.
byte_vector server_key_update(const byte_vector& initial, const byte_vector& current);

// Licensing keys from the premaster secret and both randoms.
struct server_licence_keys {
  byte_vector mac_salt;    // 16 bytes
  byte_vector crypt_key;   // 16 bytes
};
server_licence_keys server_licence_derive(const byte_vector& premaster,
                                          const byte_vector& client_random,
                                          const byte_vector& server_random);
// The 16-byte licensing MAC over data.
byte_vector server_licence_mac(const byte_vector& mac_salt, const byte_vector& data);
// RC4 of data under key, from a fresh state.
byte_vector server_rc4_once(const byte_vector& key, const byte_vector& data);

// A proprietary certificate (version 1, RSA, RSA) of the key blob fields given: exponent
// 4 bytes and the modulus field of bits / 8 + 8 bytes, little-endian; the blob's lengths
// follow from the field (72 bytes: bit length 512). Signed as the protocol prescribes (MD5
// of the fields up to the key blob's end, padded, RSA with the published signing key's
// private half) so the client's check passes unless the test spoils it afterwards; the
// signature blob is the last 72 bytes, whatever the key's size.
// bit_length, when given, goes in the blob instead of the field's own (its other lengths
// then disagree with it).
byte_vector server_signed_certificate(const byte_vector& exponent, const byte_vector& modulus_field,
                                      uint32_t bit_length = 0);

// A key pair of server_keys.h: little-endian modulus and private exponent of bytes each,
// public exponent 65537.
struct server_key_pair {
  const uint8_t* modulus;
  const uint8_t* private_exponent;
  size_t bytes;
};
// Its proprietary certificate, signed.
byte_vector server_key_certificate(const server_key_pair& key);
// A DER X.509 certificate named name for the key given (little-endian modulus and
// exponent), signed by issuer with SHA-256. Empty on failure.
byte_vector server_x509_certificate(const byte_vector& modulus, const byte_vector& exponent,
                                    const server_key_pair& issuer, const char* name);
// A server certificate of version 2: the X.509 chain of the certificates given, root
// first and the server's own last, then its padding.
byte_vector server_x509_chain(const std::vector<byte_vector>& certificates);
