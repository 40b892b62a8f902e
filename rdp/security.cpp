// SPDX-License-Identifier: Apache-2.0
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
#include "rdp/session_contract.h"


namespace {

// Written over the first three bytes of an 8-byte key, at derivation and again at each renewal,
// which leaves five secret bytes, or 40 bits.
constexpr uint8_t SALT_40_BIT[3] = {0xD1, 0x26, 0x9E};
constexpr int KEY_UPDATE_PACKETS = 4096;
// From this level on the server encrypts what it sends (1, low, encrypts the client only).
constexpr uint32_t LEVEL_CLIENT_COMPATIBLE = 2;
// Both are compared for equality, not tested as bits: a server answering 0x03 is refused as having
// chosen a method that was not offered.
constexpr uint32_t METHOD_40BIT = 0x01, METHOD_128BIT = 0x02;

// The values index FAILURE_TEXTS, so a new reason needs its text at the same position there.
enum failure : int {
  FAIL_NONE,
  FAIL_NO_DATA,
  FAIL_NO_ENCRYPTION,
  FAIL_DAMAGED,
  FAIL_RANDOM_LENGTH,
  FAIL_CERTIFICATE,  // the reason is the certificate reader's
  FAIL_RANDOM_SOURCE,
  FAIL_RSA,
  FAIL_40_BIT,
  FAIL_METHOD,  // the reason names the method
  FAIL_INTEGRITY,
  FAIL_REPLAY,
};

constexpr const char16_t* FAILURE_TEXTS[] = {
    u"",
    u"The server sent no security data.",
    (u"The server does not encrypt the session (its encryption level is none); this program "
     u"connects only to servers that encrypt it."),
    u"The server's security data is damaged.",
    u"The server's random is not usable.",
    u"The server's certificate or key is not supported.",
    u"No random numbers for the session keys.",
    u"The session keys could not be made.",
    u"The server chose 40-bit encryption, which is turned off.",
    u"The server chose an encryption method that was not offered.",
    u"The server's data failed its integrity check.",
    (u"The server's data arrived a second time (a replayed packet); someone on the way may be "
     u"interfering with the connection."),
};

// The reason of the last refusal when it was made for what the server offered.
std::u16string failure_detail;

// Methods the client offers have names the user knows; others are told by number.
std::u16string method_name(uint32_t method) {
  if (method == 0x08) return u"56-bit RC4 (0x08)";
  if (method == 0x10) return u"FIPS (0x10)";
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::u16string hex = u"encryption method 0x";
  // Goes from the highest four bits to the lowest and keeps leading zeros: 0x1B becomes
  // 0x0000001B.
  for (int shift = 28; shift >= 0; shift -= 4) hex += char16_t(DIGITS[(method >> shift) & 0xF]);
  return hex;
}

const uint8_t* pad1() {
  // Built once, on the first call; C++ guards the initialisation of a local static, so two threads
  // arriving together still see one finished array. The pointer stays good for the life of the
  // program.
  static const auto pad = [] {
    std::array<uint8_t, 40> p;
    p.fill(0x36);
    return p;
  }();
  return pad.data();
}

// 48 bytes go with MD5 in the outer hash, where the inner SHA-1 takes 40 of the other pad.
const uint8_t* pad2() {
  static const auto pad = [] {
    std::array<uint8_t, 48> p;
    p.fill(0x5C);
    return p;
  }();
  return pad.data();
}

// The server's method, among those offered; FAIL_NONE or why not.
int method_check(uint32_t method) {
  if (method == METHOD_128BIT) return FAIL_NONE;
  // Not offered then: a server (or someone on the way) that picks it anyway is refused.
  if (method == METHOD_40BIT) return session_opts.allow_40bit ? FAIL_NONE : FAIL_40_BIT;
  // This text wins over the one FAILURE_TEXTS holds for FAIL_METHOD. Method 0x10 with 40-bit
  // turned off gives "The server chose FIPS (0x10), which was not offered; this program offers
  // 128-bit RC4."
  failure_detail = u"The server chose " + method_name(method) +
                   u", which was not offered; this program offers 128-bit RC4" +
                   (session_opts.allow_40bit ? u" and 40-bit RC4." : u".");
  return FAIL_METHOD;
}

// Encryption method, level, random and certificate; FAIL_NONE when all are usable. A server
// that does not encrypt may leave out everything after the level.
int crypt_info(stream& s, uint8_t server_random[32], int* method) {
  *method = static_cast<int>(in_u32_le(s));
  uint32_t level = in_u32_le(s);
  if (s.error) return FAIL_DAMAGED;
  // Tested before method_check, so that a method of 0 is told as a server without encryption and
  // not as an unoffered method. It also comes before the lengths are read, since they may be
  // absent here.
  if (level == 0 || *method == 0) return FAIL_NO_ENCRYPTION;
  int fail = method_check(static_cast<uint32_t>(*method));
  if (fail != FAIL_NONE) return fail;
  uint32_t random_length = in_u32_le(s);
  uint32_t certificate_length = in_u32_le(s);
  if (s.error) return FAIL_DAMAGED;
  if (random_length != 32) return FAIL_RANDOM_LENGTH;
  in_bytes(s, server_random, 32);
  // The certificate's length is the server's claim; it is held against what the block really has
  // left before the reader gets it.
  if (s.error || certificate_length > in_remaining(s)) return FAIL_DAMAGED;
  if (!read_server_certificate(s, certificate_length, &security_state.server_key, &failure_detail))
    return FAIL_CERTIFICATE;
  security_state.encryption_level = level;
  // The certificate must end the block exactly; left-over bytes make the whole block damaged.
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

// The renewal comes before the RC4 run, so the packet that triggers it is already under the new
// key. One call must be one whole packet, or the count drifts from the server's.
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
  // A licensing packet may come plain even where the server encrypts; any other plain one is taken
  // only while security_plain_refused() is 0.
  if (!(*flags & SEC_ENCRYPT)) return (*flags & SEC_LICENSE_PKT) || !security_plain_refused();
  const uint8_t* signature = in_view(s, 8);
  if (!signature) return 0;
  // The signature is behind the cursor now, so everything left is the sealed body. It is opened in
  // place and the cursor stays at its first plain byte.
  return secure_open(signature, s.cursor, in_remaining(s));
}

// A signature one of the server's recent packets carried: the packet is one sent again.
int sent_before(const uint8_t signature[8]) {
  const security_state_record& st = security_state;
  // Until the ring has filled, only the first signatures_seen slots hold a signature; the others
  // must not be compared. After 3 packets, slots 0 to 2 are searched.
  uint64_t kept = std::min<uint64_t>(st.signatures_seen, RECENT_SIGNATURES);
  for (uint64_t i = 0; i < kept; ++i)
    if (std::memcmp(st.recent_signatures[i], signature, 8) == 0) return 1;
  return 0;
}

}  // namespace

void key_stream_packet(uint8_t key[16], const uint8_t initial[16], size_t key_length,
                       rc4_state* rc4, int* count) {
  // The count is tested before it goes up: packets 1 to 4096 raise it from 0 to 4096, the next one
  // finds 4096, renews the key and leaves the count at 1.
  if (*count == KEY_UPDATE_PACKETS) {
    // The current key is both an input and the output, which padded_hash allows. It writes 16
    // bytes even when key_length is 8, so the key buffer must always have 16.
    padded_hash(initial, key_length, key, key_length, nullptr, 0, key);
    // The hash is encrypted with itself as the key, in a throwaway state; the connection's own rc4
    // is keyed only from the final result.
    rc4_state temporary;
    rc4_set_key(key, key_length, &temporary);
    rc4_crypt(key, key_length, &temporary);
    // The hash and the RC4 run have replaced the salt bytes, so they are put back before rc4 is
    // keyed.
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
  // Only the first 24 bytes of each random go into the pre-master secret; the hashes below take
  // all 32 of both.
  std::memcpy(pre_master, client_random, 24);
  std::memcpy(pre_master + 24, server_random, 24);
  salted_hash(pre_master, 'A', client_random, server_random, master);
  salted_hash(master, 'X', client_random, server_random, key_block);
  // The key block is used in thirds: bytes 0 to 15 sign, 16 to 31 lead to the receiving key, 32 to
  // 47 to the sending key. The server holds the last two the other way round.
  std::memcpy(st.mac_key, key_block, 16);
  final_hash(key_block + 16, client_random, server_random, st.decrypt_key);
  final_hash(key_block + 32, client_random, server_random, st.encrypt_key);
  st.key_length = 16;
  // The salt goes in before the initial keys are copied and RC4 is keyed below, so that all of
  // them start from the shortened key.
  if (method == 1) {
    for (uint8_t* key : {st.mac_key, st.decrypt_key, st.encrypt_key})
      std::memcpy(key, SALT_40_BIT, 3);
    st.key_length = 8;
  }
  // Each renewal hashes from these first keys together with the current one, so they must stay
  // unchanged for the whole connection.
  std::memcpy(st.decrypt_initial_key, st.decrypt_key, 16);
  std::memcpy(st.encrypt_initial_key, st.encrypt_key, 16);
  rc4_set_key(st.decrypt_key, st.key_length, &st.decrypt_rc4);
  // On a connection of the worker's, the worker opens what the server sends from now on.
  if (net_state.active && net_state.filtered) {
    // The state is handed over keyed but with no byte drawn from it. From here the worker's copy
    // follows the server's key stream, and opened_ahead keeps secure_open from decrypting a second
    // time.
    receive_ahead_arm(st.key_length, st.decrypt_key, st.decrypt_initial_key, st.decrypt_rc4);
    st.opened_ahead = 1;
  }
  rc4_set_key(st.encrypt_key, st.key_length, &st.encrypt_rc4);
  st.decrypt_count = st.encrypt_count = 0;
  // A plain memset of locals about to die may be optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(pre_master, sizeof pre_master);
  OPENSSL_cleanse(master, sizeof master);
  OPENSSL_cleanse(key_block, sizeof key_block);
}

void mac_digest(const uint8_t* key, size_t key_length, const uint8_t* data,
                size_t data_length, uint8_t out[16]) {
  uint8_t length_le[4];
  // The length is signed ahead of the data, low byte first: 300 goes in as 2C 01 00 00.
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
    // All three bytes are filled but only i + 1 are hashed: from 'A' the salts are A, BB and CCC.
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
    // Each round fills 16 of the 48 bytes while later rounds still read input, so out must not
    // overlap it.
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

int strong_random(uint8_t* out, size_t n) {
  // RAND_bytes can return 0 or -1 on failure, so only 1 counts as success. n has to fit in an int.
  return RAND_bytes(out, static_cast<int>(n)) == 1;
}

void security_clear() {
  // Zeroing the whole record also resets opened_ahead, server_encrypts, receive_broken and the
  // recent signatures, so nothing learned from one connection applies to the next.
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
  // A text left from an earlier refusal would otherwise be shown in place of this one's reason.
  failure_detail.clear();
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
    // Encrypted after the whitening, because the server must recover exactly the bytes
    // derive_session_keys uses below. security_exchange sends the result later.
    if (!rsa_encrypt_le(client_random, 32, st.server_key.modulus, st.server_key.modulus_length,
                        st.server_key.exponent, st.encrypted_random))
      fail = FAIL_RSA;
  }
  if (fail != FAIL_NONE) {
    st.ready = 0;
    // With a detail, failure_text points into failure_detail's own buffer and is good only until
    // that string changes.
    st.failure_text = failure_detail.empty() ? FAILURE_TEXTS[fail] : failure_detail.c_str();
    return;
  }
  derive_session_keys(client_random, server_random, method);
  OPENSSL_cleanse(client_random, sizeof client_random);
  // Set last: secure_send and security_exchange take it to mean that the keys exist.
  st.ready = 1;
  st.failure_text = FAILURE_TEXTS[FAIL_NONE];
}

stream& secure_begin(uint32_t flags, unsigned length) {
  // Four bytes of flags, and with SEC_ENCRYPT eight more for the signature.
  unsigned header = (flags & SEC_ENCRYPT) ? 12 : 4;
  stream& s = mcs_begin_data(length + header);
  // The header is only skipped here; the signature depends on the body, so secure_send comes back
  // to this mark once the body is written.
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
    // Relies on the caller having set end: with the mark at offset 0 and end at 112, 100 bytes are
    // signed and encrypted.
    size_t length = static_cast<size_t>(s.end - data);
    // Signed before encryption, as the receiver checks the signature over plain bytes. Encrypting
    // moves the key stream on, so packets must go out in the order they are encrypted.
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
  security_state_record& st = security_state;
  if (CRYPTO_memcmp(mac, signature, 8) == 0) {
    // Set only after a good signature. At level 1 this is what makes security_plain_refused()
    // start refusing plain packets.
    st.server_encrypts = 1;
    // Only signatures that passed enter the ring, each overwriting the oldest once it is full.
    std::memcpy(st.recent_signatures[st.signatures_seen % RECENT_SIGNATURES], signature, 8);
    ++st.signatures_seen;
    return 1;
  }
  st.receive_broken = 1;
  st.ready = 0;
  // A packet sent again meets a later part of the key stream, so it decrypts to garbage and fails
  // the check like a damaged one. Its signature, still among the recent ones, tells the two apart.
  st.failure_text = FAILURE_TEXTS[sent_before(signature) ? FAIL_REPLAY : FAIL_INTEGRITY];
  return 0;
}

int security_plain_refused() {
  // Turns 0 again when a failed signature clears ready, so callers must look at receive_broken
  // first, as secure_receive does.
  return security_state.ready && (security_state.encryption_level >= LEVEL_CLIENT_COMPATIBLE ||
                                  security_state.server_encrypts);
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
    // open_packet returns 0 both for a packet to drop and for a failed signature; without this
    // test the loop would read on after the failure.
    if (security_state.receive_broken) return RECEIVE_BROKEN;
    if (!taken) continue;  // too short, or plain where the server encrypts: dropped
    if (flags & SEC_LICENSE_PKT) {
      licensing_receive(s);
      continue;
    }
    // Reached for every packet that is not licensing, so licensing_end runs many times in a
    // session and not just once.
    licensing_end();
    return RECEIVE_WHOLE;
  }
}

void secure_encrypt(uint8_t* bytes, size_t length) {
  security_state_record& st = security_state;
  // Each direction has its own key, RC4 state and count, so the two renew independently of each
  // other.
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
  const size_t n = security_state.server_key.modulus_length;
  // For a 64-byte modulus the field is 72 bytes and, with its 4-byte length in front, the body is
  // 76.
  const uint32_t field = static_cast<uint32_t>(n + 8);
  // Sent without SEC_ENCRYPT: the server cannot derive the session keys before it has this random,
  // which RSA already protects.
  stream& s = secure_begin(SEC_EXCHANGE_PKT, 4 + field);
  out_u32_le(s, field);
  out_bytes(s, security_state.encrypted_random, n);
  out_zero(s, 8);
  out_finish(s);
  secure_send(s, SEC_EXCHANGE_PKT);
}
