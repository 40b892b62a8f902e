// RC4 stream cipher: one state per traffic direction, kept by the caller between calls.
#include "crypto/crypto.h"

// The low-level RC4 call is deprecated in OpenSSL 3 (legacy cipher) but is the only one
// that runs on a state we keep ourselves.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/rc4.h>

void rc4_set_key(const uint8_t* key, size_t key_length, rc4_state* state) {
  uint8_t* s = state->s;
  for (int n = 0; n < 256; n++) s[n] = uint8_t(n);
  state->i = 0;
  state->j = 0;
  if (key_length == 0) return;  // no key: leave the identity permutation
  uint8_t j = 0;
  size_t k = 0;
  for (int n = 0; n < 256; n++) {
    uint8_t t = s[n];
    j = uint8_t(j + t + key[k]);
    s[n] = s[j];
    s[j] = t;
    if (++k == key_length) k = 0;
  }
}

// The key stream comes from OpenSSL's RC4 (a portable byte loop ran at under half its
// speed). Our 258-byte state is carried into its word-sized form and back for each call,
// so the caller's state stays the one it owns. Works in place on the caller's bytes.
void rc4_crypt(uint8_t* buffer, size_t length, rc4_state* state) {
  if (length == 0) return;
  RC4_KEY key;
  key.x = state->i;
  key.y = state->j;
  for (int n = 0; n < 256; n++) key.data[n] = state->s[n];
  RC4(&key, length, buffer, buffer);
  for (int n = 0; n < 256; n++) state->s[n] = uint8_t(key.data[n]);
  state->i = uint8_t(key.x);
  state->j = uint8_t(key.y);
  OPENSSL_cleanse(&key, sizeof key);
}
