// SPDX-License-Identifier: Apache-2.0
// The server's certificate, from the server security data or a license request: a
// proprietary certificate signed with the terminal-server key, or an X.509 chain whose last
// certificate is the server's own. It yields the server's RSA key, checked to be one the
// session can use. Reads only the caller's bytes; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wire/stream.h"

// RSA moduli the client takes: 512 to 4096 bits, a whole number of bytes.
constexpr size_t SERVER_KEY_MIN_BYTES = 64, SERVER_KEY_MAX_BYTES = 512;

// An RSA public key as the protocol carries it, little-endian.
struct server_public_key {
  uint8_t modulus[SERVER_KEY_MAX_BYTES];  // modulus_length bytes used
  size_t modulus_length;
  uint8_t exponent[4];
};

// Reads a server certificate of length bytes at s.cursor. 1 with the key when it is usable:
// a proprietary certificate whose signature opens with TS_SIGNING_MODULUS to the MD5 of
// the certificate up to its key blob's end, or an X.509 chain (its certificates are not
// verified: nothing here knows their root); either way a modulus of 512 to 4096 bits in
// whole bytes, odd with its top bit set, and an odd exponent of at least 3. 0 for
// anything else, with the reason the user is shown in *why when given (cursor then
// undefined inside the certificate, never past end).
int read_server_certificate(stream& s, size_t length, server_public_key* key,
                            std::u16string* why = nullptr);
// 1 when both are the same key.
int same_server_key(const server_public_key& a, const server_public_key& b);

// The published terminal-server signing key (a public key), little-endian.
extern const uint8_t TS_SIGNING_MODULUS[64];
extern const uint8_t TS_SIGNING_EXPONENT[4];
