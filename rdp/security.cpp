#include "rdp/security.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "rdp/licensing.h"
#include "rdp/mcs.h"

security_state_record security_state;

namespace {

constexpr uint8_t SALT_40_BIT[3] = {0xD1, 0x26, 0x9E};
constexpr uint32_t RSA1_MAGIC = 0x31415352;
constexpr int KEY_UPDATE_PACKETS = 4096;

enum failure : int {
  FAIL_NONE,
  FAIL_NO_DATA,
  FAIL_NO_ENCRYPTION,
  FAIL_DAMAGED,
  FAIL_RANDOM_LENGTH,
  FAIL_CERTIFICATE,
  FAIL_RANDOM_SOURCE,
  FAIL_RSA,
};

constexpr const char16_t* FAILURE_TEXTS[] = {
    u"",
    u"The server sent no security data.",
    u"The server does not encrypt the session.",
    u"The server's security data is damaged.",
    u"The server's random is not usable.",
    u"The server's certificate or key is not supported.",
    u"No random numbers for the session keys.",
    u"The session keys could not be made.",
};

const uint8_t* pad1() {
  static const auto pad = [] {
    std::array<uint8_t, 40> p;
    p.fill(0x36);
    return p;
  }();
  return pad.data();
}

const uint8_t* pad2() {
  static const auto pad = [] {
    std::array<uint8_t, 48> p;
    p.fill(0x5C);
    return p;
  }();
  return pad.data();
}

// The RSA1 public key blob of a proprietary certificate.
int public_key(stream& s, size_t length, uint8_t modulus[64], uint8_t exponent[4]) {
  if (length < 20 + 72) return 0;
  uint32_t magic = in_u32_le(s);
  uint32_t key_length = in_u32_le(s);
  in_skip(s, 8);  // bit length, data length
  in_bytes(s, exponent, 4);
  const uint8_t* key = in_view(s, 72);
  if (s.error || magic != RSA1_MAGIC || key_length != 72) return 0;
  std::memcpy(modulus, key, 64);
  return 1;
}

// Encryption method, level, random and certificate; FAIL_NONE when all are usable.
int crypt_info(stream& s, uint8_t server_random[32], int* method) {
  *method = static_cast<int>(in_u32_le(s));
  uint32_t level = in_u32_le(s);
  uint32_t random_length = in_u32_le(s);
  uint32_t certificate_length = in_u32_le(s);
  if (s.error) return FAIL_DAMAGED;
  if (level == 0) return FAIL_NO_ENCRYPTION;
  if (random_length != 32) return FAIL_RANDOM_LENGTH;
  in_bytes(s, server_random, 32);
  if (s.error || certificate_length > in_remaining(s)) return FAIL_DAMAGED;
  if (!read_server_certificate(s, certificate_length, security_state.server_modulus,
                               security_state.server_exponent))
    return FAIL_CERTIFICATE;
  return s.cursor == s.end ? FAIL_NONE : FAIL_DAMAGED;
}

// MD5(key + pad2 + SHA-1(key + pad1 + first + second)): the keyed hash of the packet
// signature and of the key update. out may be one of the inputs: it is written last.
void padded_hash(const uint8_t* key, size_t key_length, const uint8_t* first, size_t first_length,
                 const uint8_t* second, size_t second_length, uint8_t out[16]) {
  uint8_t sha[20];
  sha1_context sha_ctx;
  sha1_init(&sha_ctx);
  sha1_update(&sha_ctx, key, key_length);
  sha1_update(&sha_ctx, pad1(), 40);
  sha1_update(&sha_ctx, first, first_length);
  sha1_update(&sha_ctx, second, second_length);
  sha1_final(sha, &sha_ctx);
  md5_context md5_ctx;
  md5_init(&md5_ctx);
  md5_update(&md5_ctx, key, key_length);
  md5_update(&md5_ctx, pad2(), 48);
  md5_update(&md5_ctx, sha, 20);
  md5_final(out, &md5_ctx);
}

void key_update(uint8_t key[16], const uint8_t initial[16]) {
  size_t k = static_cast<size_t>(security_state.key_length);
  padded_hash(initial, k, key, k, nullptr, 0, key);
  rc4_state temporary;
  rc4_set_key(key, k, &temporary);
  rc4_crypt(key, k, &temporary);
  if (k == 8) std::memcpy(key, SALT_40_BIT, 3);
}

void crypt_counted(uint8_t* bytes, size_t length, uint8_t key[16], const uint8_t initial[16],
                   rc4_state* rc4, int* count) {
  if (*count == KEY_UPDATE_PACKETS) {
    key_update(key, initial);
    rc4_set_key(key, security_state.key_length, rc4);
    *count = 0;
  }
  rc4_crypt(bytes, length, rc4);
  ++*count;
}

// Security header and MAC of a received packet; 0 drops it.
int open_packet(stream& s, uint32_t* flags) {
  *flags = in_u32_le(s);
  if (s.error) return 0;
  if (!(*flags & SEC_ENCRYPT)) return 1;
  const uint8_t* signature = in_view(s, 8);
  if (!signature) return 0;
  size_t length = in_remaining(s);
  secure_decrypt(s.cursor, length);
  uint8_t mac[8];
  mac_signature(security_state.mac_key, security_state.key_length, s.cursor, length, mac);
  return std::memcmp(mac, signature, 8) == 0;
}

}  // namespace

void derive_session_keys(const uint8_t client_random[32], const uint8_t server_random[32],
                         int method) {
  security_state_record& st = security_state;
  uint8_t pre_master[48], master[48], key_block[48];
  std::memcpy(pre_master, client_random, 24);
  std::memcpy(pre_master + 24, server_random, 24);
  salted_hash(pre_master, 'A', client_random, server_random, master);
  salted_hash(master, 'X', client_random, server_random, key_block);
  std::memcpy(st.mac_key, key_block, 16);
  final_hash(key_block + 16, client_random, server_random, st.decrypt_key);
  final_hash(key_block + 32, client_random, server_random, st.encrypt_key);
  st.key_length = 16;
  if (method == 1) {
    for (uint8_t* key : {st.mac_key, st.decrypt_key, st.encrypt_key})
      std::memcpy(key, SALT_40_BIT, 3);
    st.key_length = 8;
  }
  std::memcpy(st.decrypt_initial_key, st.decrypt_key, 16);
  std::memcpy(st.encrypt_initial_key, st.encrypt_key, 16);
  rc4_set_key(st.decrypt_key, st.key_length, &st.decrypt_rc4);
  rc4_set_key(st.encrypt_key, st.key_length, &st.encrypt_rc4);
  st.decrypt_count = st.encrypt_count = 0;
  OPENSSL_cleanse(pre_master, sizeof pre_master);
  OPENSSL_cleanse(master, sizeof master);
  OPENSSL_cleanse(key_block, sizeof key_block);
}

void mac_digest(const uint8_t* key, size_t key_length, const uint8_t* data,
                size_t data_length, uint8_t out[16]) {
  uint8_t length_le[4];
  for (int i = 0; i < 4; ++i) length_le[i] = static_cast<uint8_t>(data_length >> (8 * i));
  padded_hash(key, key_length, length_le, 4, data, data_length, out);
}

void mac_signature(const uint8_t* key, size_t key_length, const uint8_t* data,
                   size_t data_length, uint8_t out[8]) {
  uint8_t digest[16];
  mac_digest(key, key_length, data, data_length, digest);
  std::memcpy(out, digest, 8);
}

void salted_hash(const uint8_t input[48], char letter, const uint8_t first[32],
                 const uint8_t second[32], uint8_t out[48]) {
  for (int i = 0; i < 3; ++i) {
    uint8_t salt[3];
    std::memset(salt, letter + i, sizeof salt);
    uint8_t sha[20];
    sha1_context sha_ctx;
    sha1_init(&sha_ctx);
    sha1_update(&sha_ctx, salt, static_cast<size_t>(i + 1));
    sha1_update(&sha_ctx, input, 48);
    sha1_update(&sha_ctx, first, 32);
    sha1_update(&sha_ctx, second, 32);
    sha1_final(sha, &sha_ctx);
    md5_context md5_ctx;
    md5_init(&md5_ctx);
    md5_update(&md5_ctx, input, 48);
    md5_update(&md5_ctx, sha, 20);
    md5_final(out + 16 * i, &md5_ctx);
  }
}

void final_hash(const uint8_t key[16], const uint8_t first[32], const uint8_t second[32],
                uint8_t out[16]) {
  md5_context ctx;
  md5_init(&ctx);
  md5_update(&ctx, key, 16);
  md5_update(&ctx, first, 32);
  md5_update(&ctx, second, 32);
  md5_final(out, &ctx);
}

int read_server_certificate(stream& s, size_t length, uint8_t modulus[64],
                            uint8_t exponent[4]) {
  if (length > in_remaining(s)) return 0;
  uint8_t* end = s.cursor + length;
  uint32_t version = in_u32_le(s);
  in_skip(s, 8);  // signature and key algorithm ids
  if (s.error || !(version & 1) || s.cursor > end) return 0;
  int have_key = 0;
  while (s.cursor < end) {
    uint16_t type = in_u16_le(s);
    uint16_t blob_length = in_u16_le(s);
    if (s.error || s.cursor > end || blob_length > static_cast<size_t>(end - s.cursor))
      return 0;
    uint8_t* blob_end = s.cursor + blob_length;
    if (type == 6) {
      if (!public_key(s, blob_length, modulus, exponent)) return 0;
      have_key = 1;
    }
    s.cursor = blob_end;
  }
  return have_key;
}

int rsa_encrypt_le(const uint8_t* input, size_t input_length, const uint8_t modulus[64],
                   const uint8_t exponent[4], uint8_t out[64]) {
  uint8_t base[64], exp[4], mod[64], result[64];
  if (input_length > sizeof base) return 0;
  std::reverse_copy(input, input + input_length, base);
  std::reverse_copy(exponent, exponent + 4, exp);
  std::reverse_copy(modulus, modulus + 64, mod);
  int n = rsa_mod_exp(base, input_length, exp, 4, mod, 64, result);
  OPENSSL_cleanse(base, sizeof base);
  if (n < 0 || n > 64) return 0;
  std::memset(out, 0, 64);
  std::reverse_copy(result, result + n, out);
  return 1;
}

int strong_random(uint8_t* out, size_t n) {
  return RAND_bytes(out, static_cast<int>(n)) == 1;
}

void security_clear() {
  std::memset(&security_state, 0, sizeof security_state);
  security_state.failure_text = FAILURE_TEXTS[FAIL_NO_DATA];
}

int security_ready() { return security_state.ready; }

const char16_t* security_failure_text() {
  return security_state.failure_text ? security_state.failure_text
                                     : FAILURE_TEXTS[FAIL_NO_DATA];
}

void server_security_data(stream& s) {
  security_state_record& st = security_state;
  uint8_t server_random[32], client_random[32];
  int method = 0;
  int fail = crypt_info(s, server_random, &method);
  if (fail == FAIL_NONE && !strong_random(client_random, 32)) fail = FAIL_RANDOM_SOURCE;
  if (fail == FAIL_NONE) {
    // Whitened through MD5 in two halves, the second continuing the first's context.
    md5_context ctx;
    md5_init(&ctx);
    md5_update(&ctx, client_random, 16);
    md5_final(client_random, &ctx);
    md5_update(&ctx, client_random + 16, 16);
    md5_final(client_random + 16, &ctx);
    if (!rsa_encrypt_le(client_random, 32, st.server_modulus, st.server_exponent,
                        st.encrypted_random))
      fail = FAIL_RSA;
  }
  if (fail != FAIL_NONE) {
    st.ready = 0;
    st.failure_text = FAILURE_TEXTS[fail];
    return;
  }
  derive_session_keys(client_random, server_random, method);
  OPENSSL_cleanse(client_random, sizeof client_random);
  st.ready = 1;
  st.failure_text = FAILURE_TEXTS[FAIL_NONE];
}

stream& secure_begin(uint32_t flags, unsigned length) {
  unsigned header = (flags & SEC_ENCRYPT) ? 12 : 4;
  stream& s = mcs_begin_data(length + header);
  s.security_mark = s.cursor;
  s.cursor += header;
  return s;
}

void secure_send(stream& s, uint32_t flags) {
  if (!security_state.ready) return;
  s.cursor = s.security_mark;
  out_u32_le(s, flags);
  if (flags & SEC_ENCRYPT) {
    uint8_t* data = s.security_mark + 12;
    size_t length = static_cast<size_t>(s.end - data);
    mac_signature(security_state.mac_key, security_state.key_length, data, length,
                  s.security_mark + 4);
    secure_encrypt(data, length);
  }
  mcs_send_data(s, IO_CHANNEL);
}

receive_result secure_receive() {
  for (;;) {
    receive_result r = mcs_receive_data();
    if (r != RECEIVE_WHOLE) return r;
    stream& s = in_stream;
    uint32_t flags = 0;
    if (!open_packet(s, &flags)) continue;  // too short or a bad MAC: dropped
    if (flags & SEC_LICENSE_PKT) {
      licensing_receive(s);
      continue;
    }
    licensing_end();
    return RECEIVE_WHOLE;
  }
}

void secure_encrypt(uint8_t* bytes, size_t length) {
  security_state_record& st = security_state;
  crypt_counted(bytes, length, st.encrypt_key, st.encrypt_initial_key, &st.encrypt_rc4,
                &st.encrypt_count);
}

void secure_decrypt(uint8_t* bytes, size_t length) {
  security_state_record& st = security_state;
  crypt_counted(bytes, length, st.decrypt_key, st.decrypt_initial_key, &st.decrypt_rc4,
                &st.decrypt_count);
}

void security_exchange() {
  if (!security_state.ready) return;
  stream& s = secure_begin(SEC_EXCHANGE_PKT, 76);
  out_u32_le(s, 72);
  out_bytes(s, security_state.encrypted_random, 64);
  out_zero(s, 8);
  out_finish(s);
  secure_send(s, SEC_EXCHANGE_PKT);
}
