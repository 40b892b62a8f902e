// SPDX-License-Identifier: Apache-2.0
// RC4 stream cipher: one state per traffic direction, kept by the caller between calls.
#include "crypto/crypto.h"

// The low-level RC4 call is deprecated in OpenSSL 3 (legacy cipher) but is the only one
// that runs on a state we keep ourselves.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rc4.h>

namespace {

// The caller's storage holds OpenSSL's key record (an implicit-lifetime type).
static_assert(sizeof(RC4_KEY) == sizeof(rc4_state::words) && alignof(RC4_KEY) <= 4,
              "rc4_state must hold OpenSSL's RC4_KEY exactly");

RC4_KEY* key_of(rc4_state* state) { return reinterpret_cast<RC4_KEY*>(state->words); }

}  // namespace

// Our own key schedule: it also takes an empty key (the identity permutation), which
// OpenSSL's does not.
void rc4_set_key(const uint8_t* key, size_t key_length, rc4_state* state) {
  RC4_KEY* k = key_of(state);
  RC4_INT* s = k->data;
  for (int n = 0; n < 256; n++) s[n] = static_cast<RC4_INT>(n);
  k->x = 0;
  k->y = 0;
  if (key_length == 0) return;  // no key: leave the identity permutation
  uint8_t j = 0;
  size_t at = 0;
  for (int n = 0; n < 256; n++) {
    RC4_INT t = s[n];
    j = uint8_t(j + t + key[at]);
    s[n] = s[j];
    s[j] = t;
    if (++at == key_length) at = 0;
  }
}

// The key stream comes from OpenSSL's RC4 (a portable byte loop ran at under half its
// speed), on the caller's state as it is. Works in place on the caller's bytes.
void rc4_crypt(uint8_t* buffer, size_t length, rc4_state* state) {
  if (length == 0) return;
  RC4(key_of(state), length, buffer, buffer);
}
