// RC4 stream cipher: one state per traffic direction, kept by the caller between calls.
#include "crypto/crypto.h"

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

// Works in place on the caller's bytes, with i and j in registers for the whole run.
void rc4_crypt(uint8_t* buffer, size_t length, rc4_state* state) {
  uint8_t* s = state->s;
  uint8_t i = state->i, j = state->j;
  for (size_t n = 0; n < length; n++) {
    i = uint8_t(i + 1);
    uint8_t ti = s[i];
    j = uint8_t(j + ti);
    uint8_t tj = s[j];
    s[i] = tj;
    s[j] = ti;
    buffer[n] ^= s[uint8_t(ti + tj)];
  }
  state->i = i;
  state->j = j;
}
