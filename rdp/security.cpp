#include "rdp/security.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "net/net_worker.h"
#include "rdp/licensing.h"
#include "rdp/mcs.h"
#include "rdp/receive_ahead.h"
#include "rdp/session.h"

security_state_record security_state;

// The terminal-server signing key every proprietary certificate is signed with, as the
// protocol publishes it.
const uint8_t TS_SIGNING_MODULUS[64] = {
    0x3d, 0x3a, 0x5e, 0xbd, 0x72, 0x43, 0x3e, 0xc9, 0x4d, 0xbb, 0xc1, 0x1e, 0x4a, 0xba, 0x5f,
    0xcb, 0x3e, 0x88, 0x20, 0x87, 0xef, 0xf5, 0xc1, 0xe2, 0xd7, 0xb7, 0x6b, 0x9a, 0xf2, 0x52,
    0x45, 0x95, 0xce, 0x63, 0x65, 0x6b, 0x58, 0x3a, 0xfe, 0xef, 0x7c, 0xe7, 0xbf, 0xfe, 0x3d,
    0xf6, 0x5c, 0x7d, 0x6c, 0x5e, 0x06, 0x09, 0x1a, 0xf5, 0x61, 0xbb, 0x20, 0x93, 0x09, 0x5f,
    0x05, 0x6d, 0xea, 0x87,
};
const uint8_t TS_SIGNING_EXPONENT[4] = {0x5b, 0x7b, 0x88, 0xc0};

namespace {

constexpr uint8_t SALT_40_BIT[3] = {0xD1, 0x26, 0x9E};
constexpr uint32_t RSA1_MAGIC = 0x31415352;
constexpr int KEY_UPDATE_PACKETS = 4096;
constexpr uint16_t BLOB_PUBLIC_KEY = 6, BLOB_SIGNATURE = 8;
constexpr size_t SIGNATURE_SIZE = 64;
// From this level on the server encrypts what it sends (1, low, encrypts the client only).
constexpr uint32_t LEVEL_CLIENT_COMPATIBLE = 2;

enum failure : int {
  FAIL_NONE,
  FAIL_NO_DATA,
  FAIL_NO_ENCRYPTION,
  FAIL_DAMAGED,
  FAIL_RANDOM_LENGTH,
  FAIL_CERTIFICATE,
  FAIL_RANDOM_SOURCE,
  FAIL_RSA,
  FAIL_SIGNATURE,
  FAIL_KEY_SIZE,
  FAIL_EXPONENT,
  FAIL_40_BIT,
  FAIL_INTEGRITY,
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
    (u"The server's certificate is not signed with the terminal server key; the server may "
     u"not be who it claims to be."),
    u"The server's key is not a 512-bit RSA key.",
    u"The server's key has an unusable public exponent.",
    u"The server chose 40-bit encryption, which is turned off.",
    u"The server's data failed its integrity check.",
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

// The RSA1 public key blob of a proprietary certificate: 72 bytes of modulus, of which
// the top 8 must be zero for a 512-bit key.
int public_key(stream& s, size_t length, uint8_t modulus[64], uint8_t exponent[4]) {
  if (length < 20 + 72) return FAIL_CERTIFICATE;
  uint32_t magic = in_u32_le(s);
  uint32_t key_length = in_u32_le(s);
  in_skip(s, 8);  // bit length, data length
  in_bytes(s, exponent, 4);
  const uint8_t* key = in_view(s, 72);
  if (s.error || magic != RSA1_MAGIC || key_length != 72) return FAIL_CERTIFICATE;
  std::memcpy(modulus, key, 64);
  const uint8_t zero[8] = {};
  if (!(key[0] & 1) || !(key[63] & 0x80) || std::memcmp(key + 64, zero, 8) != 0)
    return FAIL_KEY_SIZE;
  uint32_t e = uint32_t(exponent[0]) | uint32_t(exponent[1]) << 8 |
               uint32_t(exponent[2]) << 16 | uint32_t(exponent[3]) << 24;
  return (e & 1) && e >= 3 ? FAIL_NONE : FAIL_EXPONENT;
}

// The signature opens with the signing key to the MD5 of the signed bytes, a zero byte,
// 0xFF up to a final 0x01 and the top byte zero.
int signature_matches(const uint8_t* signed_bytes, size_t signed_length,
                      const uint8_t signature[SIGNATURE_SIZE]) {
  uint8_t want[SIGNATURE_SIZE], opened[SIGNATURE_SIZE];
  md5_context ctx;
  md5_init(&ctx);
  md5_update(&ctx, signed_bytes, signed_length);
  md5_final(want, &ctx);
  want[16] = 0x00;
  std::memset(want + 17, 0xFF, SIGNATURE_SIZE - 19);
  want[SIGNATURE_SIZE - 2] = 0x01;
  want[SIGNATURE_SIZE - 1] = 0x00;
  return rsa_encrypt_le(signature, SIGNATURE_SIZE, TS_SIGNING_MODULUS, TS_SIGNING_EXPONENT,
                        opened) &&
         std::memcmp(opened, want, SIGNATURE_SIZE) == 0;
}

// The blobs of a proprietary certificate after its 12-byte head; FAIL_NONE with the key
// when it is there, usable and signed.
int certificate_blobs(stream& s, uint8_t* start, uint8_t* end, uint8_t modulus[64],
                      uint8_t exponent[4]) {
  int key = FAIL_CERTIFICATE;
  uint8_t* key_end = nullptr;
  const uint8_t* signature = nullptr;
  while (s.cursor < end) {
    uint16_t type = in_u16_le(s);
    uint16_t blob_length = in_u16_le(s);
    if (s.error || s.cursor > end || blob_length > static_cast<size_t>(end - s.cursor))
      return FAIL_CERTIFICATE;
    uint8_t* blob_end = s.cursor + blob_length;
    if (type == BLOB_PUBLIC_KEY) {
      key = public_key(s, blob_length, modulus, exponent);
      if (key == FAIL_CERTIFICATE) return key;
      key_end = blob_end;
    } else if (type == BLOB_SIGNATURE && blob_length >= SIGNATURE_SIZE) {
      signature = s.cursor;
    }
    s.cursor = blob_end;
  }
  if (!key_end) return FAIL_CERTIFICATE;
  if (!signature || !signature_matches(start, size_t(key_end - start), signature))
    return FAIL_SIGNATURE;
  return key;
}

int certificate_check(stream& s, size_t length, uint8_t modulus[64], uint8_t exponent[4]) {
  if (length > in_remaining(s)) return FAIL_CERTIFICATE;
  uint8_t* start = s.cursor;
  uint8_t* end = s.cursor + length;
  uint32_t version = in_u32_le(s);
  in_skip(s, 8);  // signature and key algorithm ids
  if (s.error || !(version & 1) || s.cursor > end) return FAIL_CERTIFICATE;
  return certificate_blobs(s, start, end, modulus, exponent);
}

// Encryption method, level, random and certificate; FAIL_NONE when all are usable.
int crypt_info(stream& s, uint8_t server_random[32], int* method) {
  *method = static_cast<int>(in_u32_le(s));
  uint32_t level = in_u32_le(s);
  uint32_t random_length = in_u32_le(s);
  uint32_t certificate_length = in_u32_le(s);
  if (s.error) return FAIL_DAMAGED;
  if (level == 0) return FAIL_NO_ENCRYPTION;
  // Not offered then: a server (or someone on the way) that picks it anyway is refused.
  if (*method == 1 && !session_opts.allow_40bit) return FAIL_40_BIT;
  if (random_length != 32) return FAIL_RANDOM_LENGTH;
  in_bytes(s, server_random, 32);
  if (s.error || certificate_length > in_remaining(s)) return FAIL_DAMAGED;
  int fail = certificate_check(s, certificate_length, security_state.server_modulus,
                               security_state.server_exponent);
  if (fail != FAIL_NONE) return fail;
  security_state.encryption_level = level;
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

void crypt_counted(uint8_t* bytes, size_t length, uint8_t key[16], const uint8_t initial[16],
                   rc4_state* rc4, int* count) {
  key_stream_packet(key, initial, static_cast<size_t>(security_state.key_length), rc4, count);
  rc4_crypt(bytes, length, rc4);
}

// Security header and MAC of a received packet; 0 drops it (a bad MAC also breaks the
// connection, see secure_open).
int open_packet(stream& s, uint32_t* flags) {
  *flags = in_u32_le(s);
  if (s.error) return 0;
  if (!(*flags & SEC_ENCRYPT)) return (*flags & SEC_LICENSE_PKT) || !security_plain_refused();
  const uint8_t* signature = in_view(s, 8);
  if (!signature) return 0;
  return secure_open(signature, s.cursor, in_remaining(s));
}

}  // namespace

void key_stream_packet(uint8_t key[16], const uint8_t initial[16], size_t key_length,
                       rc4_state* rc4, int* count) {
  if (*count == KEY_UPDATE_PACKETS) {
    padded_hash(initial, key_length, key, key_length, nullptr, 0, key);
    rc4_state temporary;
    rc4_set_key(key, key_length, &temporary);
    rc4_crypt(key, key_length, &temporary);
    if (key_length == 8) std::memcpy(key, SALT_40_BIT, 3);
    rc4_set_key(key, key_length, rc4);
    *count = 0;
  }
  ++*count;
}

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
  // On a connection of the worker's, the worker opens what the server sends from now on.
  if (net_state.active && net_state.filtered) {
    receive_ahead_arm(st.key_length, st.decrypt_key, st.decrypt_initial_key, st.decrypt_rc4);
    st.opened_ahead = 1;
  }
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
                            uint8_t exponent[4], const char16_t** why) {
  int fail = certificate_check(s, length, modulus, exponent);
  if (why) *why = FAILURE_TEXTS[fail];
  return fail == FAIL_NONE;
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

int secure_open(const uint8_t signature[8], uint8_t* bytes, size_t length) {
  // Opened ahead, the packet is plain already; a packet the worker did not open fails here.
  if (!security_state.opened_ahead) secure_decrypt(bytes, length);
  uint8_t mac[8];
  mac_signature(security_state.mac_key, static_cast<size_t>(security_state.key_length), bytes,
                length, mac);
  if (CRYPTO_memcmp(mac, signature, 8) == 0) return 1;
  security_state.receive_broken = 1;
  security_state.ready = 0;
  security_state.failure_text = FAILURE_TEXTS[FAIL_INTEGRITY];
  return 0;
}

int security_plain_refused() {
  return security_state.ready && security_state.encryption_level >= LEVEL_CLIENT_COMPATIBLE;
}

receive_result secure_receive() {
  for (;;) {
    receive_result r = mcs_receive_data();
    // A fast-path signature may have failed while the transport cut this packet out.
    if (security_state.receive_broken) return RECEIVE_BROKEN;
    if (r != RECEIVE_WHOLE) return r;
    stream& s = in_stream;
    uint32_t flags = 0;
    int taken = open_packet(s, &flags);
    if (security_state.receive_broken) return RECEIVE_BROKEN;
    if (!taken) continue;  // too short, or plain where the server encrypts: dropped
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
