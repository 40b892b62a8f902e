// SPDX-License-Identifier: Apache-2.0
#include "rdp/licensing.h"

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "rdp/mcs.h"
#include "rdp/security.h"
#include "rdp/session_contract.h"


namespace {

constexpr uint8_t PREAMBLE_VERSION_2 = 0x02;
constexpr uint8_t NEW_LICENSE_REQUEST = 0x13;
constexpr uint8_t PLATFORM_CHALLENGE_RESPONSE = 0x15;
constexpr uint16_t BB_RANDOM_BLOB = 0x0002;
constexpr uint16_t BB_ENCRYPTED_DATA_BLOB = 0x0009;
constexpr uint16_t BB_CLIENT_USER_NAME_BLOB = 0x000F;
constexpr uint16_t BB_CLIENT_MACHINE_NAME_BLOB = 0x0010;
constexpr uint32_t KEY_EXCHANGE_ALG_RSA = 1;
constexpr uint32_t PLATFORM_ID = 0x04010000;  // OS id in the top byte, image id below
constexpr uint32_t STATUS_VALID_CLIENT = 7;

// Licensing keys from the premaster secret and both randoms; the key blob hashes the
// randoms server first.
void derive_licensing_keys(const uint8_t pre_master[48]) {
  licensing_state_record& st = licensing_state;
  uint8_t master[48], key_block[48];
  // The order of the randoms is part of the derivation: client first here, server first for the
  // key block, client first again in final_hash. The server does the same, so a swapped pair gives
  // keys that do not match.
  salted_hash(pre_master, 'A', st.client_random, st.server_random, master);
  salted_hash(master, 'A', st.server_random, st.client_random, key_block);
  std::memcpy(st.mac_salt_key, key_block, 16);
  final_hash(key_block + 16, st.client_random, st.server_random, st.encryption_key);
  // OPENSSL_cleanse is used because a compiler may drop a plain memset of a buffer that is about
  // to go out of scope.
  OPENSSL_cleanse(master, sizeof master);
  OPENSSL_cleanse(key_block, sizeof key_block);
}

// RC4 with the licensing key; every blob starts from a fresh key state.
void licensing_crypt(uint8_t* bytes, size_t length) {
  // RC4 is its own inverse, so this both decrypts the challenge and encrypts the response.
  rc4_state rc4;
  rc4_set_key(licensing_state.encryption_key, 16, &rc4);
  rc4_crypt(bytes, length, &rc4);
}

// length is that of the whole licensing PDU, including the 4 preamble bytes written here; callers
// start their sums with that 4.
stream& licensing_begin_pdu(uint8_t type, unsigned length) {
  stream& s = secure_begin(SEC_LICENSE_PKT, length);
  out_u8(s, type);
  out_u8(s, PREAMBLE_VERSION_2);
  out_u16_le(s, static_cast<uint16_t>(length));
  return s;
}

void put_blob(stream& s, uint16_t type, const void* data, size_t length) {
  out_u16_le(s, type);
  out_u16_le(s, static_cast<uint16_t>(length));
  out_bytes(s, data, length);
}

// The premaster secret sealed to the server's key: its modulus length and 8 zero bytes.
void send_new_license_request(const uint8_t* encrypted, size_t encrypted_length) {
  const licensing_state_record& st = licensing_state;
  size_t user = std::strlen(st.user_name) + 1;
  const char(&client)[sizeof session_opts.client_name] = session_opts.client_name;
  size_t machine = strnlen(client, sizeof client - 1) + 1;
  char machine_name[16] = {};
  std::memcpy(machine_name, client, machine - 1);
  size_t field = encrypted_length + 8;
  unsigned length = static_cast<unsigned>(4 + 8 + 32 + 4 + field + 4 + user + 4 + machine);
  stream& s = licensing_begin_pdu(NEW_LICENSE_REQUEST, length);
  out_u32_le(s, KEY_EXCHANGE_ALG_RSA);
  out_u32_le(s, PLATFORM_ID);
  out_bytes(s, st.client_random, 32);
  out_u16_le(s, BB_RANDOM_BLOB);
  out_u16_le(s, static_cast<uint16_t>(field));
  out_bytes(s, encrypted, encrypted_length);
  out_zero(s, 8);
  put_blob(s, BB_CLIENT_USER_NAME_BLOB, st.user_name, user);
  put_blob(s, BB_CLIENT_MACHINE_NAME_BLOB, machine_name, machine);
  out_finish(s);
  secure_send(s, SEC_LICENSE_PKT);
}

// The secret is sealed to the key the owner accepted for this connection alone. A request
// whose own certificate holds another key is not answered: no licensing key comes from a
// key nobody accepted. 1 to answer; the certificate is skipped whole either way.
int request_key_is_pinned(stream& s, size_t length) {
  uint8_t* start = s.cursor;
  server_public_key offered;
  int readable = length && length <= in_remaining(s) &&
                 read_server_certificate(s, length, &offered);
  // An unusable certificate may have been read part-way (past its own end, too, when it
  // is shorter than its header): skip it whole from its start.
  s.cursor = start;
  s.error = false;
  in_skip(s, length);
  return !readable || same_server_key(offered, security_state.server_key);
}

void license_request(stream& s) {
  licensing_state_record& st = licensing_state;
  uint8_t server_random[32];
  in_bytes(s, server_random, 32);
  in_skip(s, 4);  // product version
  in_skip(s, in_u32_le(s));  // company name
  in_skip(s, in_u32_le(s));  // product id
  in_skip(s, 2);             // key exchange list
  in_skip(s, in_u16_le(s));
  in_skip(s, 2);  // certificate blob type
  uint16_t certificate_length = in_u16_le(s);
  if (s.error || !request_key_is_pinned(s, certificate_length)) return;
  const server_public_key& key = security_state.server_key;
  uint8_t pre_master[48], encrypted[SERVER_KEY_MAX_BYTES];
  if (s.error || key.modulus_length == 0 || !strong_random(st.client_random, 32) ||
      !strong_random(pre_master, 48))
    return;
  std::memcpy(st.server_random, server_random, 32);
  derive_licensing_keys(pre_master);
  int ok = rsa_encrypt_le(pre_master, 48, key.modulus, key.modulus_length, key.exponent, encrypted);
  OPENSSL_cleanse(pre_master, sizeof pre_master);
  if (ok) send_new_license_request(encrypted, key.modulus_length);
}

void send_challenge_response(const std::vector<uint8_t>& challenge) {
  // The response data and the hardware id, signed together in the clear.
  std::vector<uint8_t> clear(8 + challenge.size() + 20, 0);
  uint8_t* p = clear.data();
  const uint16_t head[4] = {0x0100, 0xFF00, 0x0003, static_cast<uint16_t>(challenge.size())};
  for (int i = 0; i < 4; ++i) {
    p[2 * i] = static_cast<uint8_t>(head[i]);
    p[2 * i + 1] = static_cast<uint8_t>(head[i] >> 8);
  }
  if (!challenge.empty()) std::memcpy(p + 8, challenge.data(), challenge.size());
  uint8_t* hardware_id = p + 8 + challenge.size();
  for (int i = 0; i < 4; ++i) hardware_id[i] = static_cast<uint8_t>(PLATFORM_ID >> (8 * i));
  std::memcpy(hardware_id + 4, session_opts.client_name, 15);
  uint8_t mac[16];
  mac_digest(licensing_state.mac_salt_key, 16, clear.data(), clear.size(), mac);
  size_t response_length = 8 + challenge.size();
  licensing_crypt(p, response_length);
  licensing_crypt(hardware_id, 20);
  unsigned length = static_cast<unsigned>(4 + 4 + response_length + 4 + 20 + 16);
  stream& s = licensing_begin_pdu(PLATFORM_CHALLENGE_RESPONSE, length);
  put_blob(s, BB_ENCRYPTED_DATA_BLOB, p, response_length);
  put_blob(s, BB_ENCRYPTED_DATA_BLOB, hardware_id, 20);
  out_bytes(s, mac, 16);
  out_finish(s);
  secure_send(s, SEC_LICENSE_PKT);
}

void platform_challenge(stream& s) {
  in_skip(s, 4);  // connect flags
  in_skip(s, 2);  // blob type
  uint16_t length = in_u16_le(s);
  const uint8_t* encrypted = in_view(s, length);
  const uint8_t* mac = in_view(s, 16);
  // The views may be used only after this check. The response adds 8 bytes to the challenge, and
  // its blob length has 16 bits, so 65527 is the longest challenge accepted.
  if (s.error || length > 0xFFFF - 8) return;
  std::vector<uint8_t> challenge(encrypted, encrypted + length);
  licensing_crypt(challenge.data(), challenge.size());
  uint8_t expected[16];
  // The signature is made over the decrypted challenge, so decryption has to come first.
  mac_digest(licensing_state.mac_salt_key, 16, challenge.data(), challenge.size(), expected);
  // A challenge that is not signed with our keys cannot be answered usefully.
  if (std::memcmp(expected, mac, 16) != 0) return;
  send_challenge_response(challenge);
}

void license_issued(stream&) { licensing_end(); }

void error_alert(stream& s) {
  uint32_t code = in_u32_le(s);
  in_skip(s, 4);  // state transition
  // Other codes are ignored and licensing stays active.
  if (!s.error && code == STATUS_VALID_CLIENT) licensing_end();
}

struct licensing_handler {
  uint8_t type;
  void (*handle)(stream& s);
};

constexpr licensing_handler HANDLERS[] = {
    {0x01, license_request}, {0x02, platform_challenge}, {0x03, license_issued},
    {0x04, license_issued},  {0xFF, error_alert},
};

}  // namespace

void licensing_begin(const char* user) {
  licensing_state_record& st = licensing_state;
  // Drops the keys and randoms of an earlier exchange, and supplies the ending zero for a user
  // name cut to 39 characters.
  std::memset(&st, 0, sizeof st);
  std::strncpy(st.user_name, user, sizeof st.user_name - 1);
  st.active = 1;
}

void licensing_end() {
  // The wipe below also clears active, so repeated calls return here.
  if (!licensing_state.active) return;
  OPENSSL_cleanse(&licensing_state, sizeof licensing_state);
}

void licensing_receive(stream& s) {
  if (!licensing_state.active) return;
  uint8_t* start = s.cursor;
  uint8_t type = in_u8(s);
  in_skip(s, 1);  // flags and version
  uint16_t size = in_u16_le(s);
  // size counts from the type byte and includes the 4 bytes just read, hence the lower limit and
  // the comparison with start.
  if (s.error || size < 4 || size > static_cast<size_t>(s.end - start)) return;
  // Handlers work on a copy that ends with this PDU, so they cannot read into bytes behind it. A
  // type without a handler is ignored.
  stream pdu = s;
  pdu.end = start + size;
  for (const licensing_handler& h : HANDLERS)
    if (h.type == type) h.handle(pdu);
}
