// SPDX-License-Identifier: Apache-2.0
// Standard RDP security: the server's encryption choice and key, the client random, the
// session keys, the MAC signature and RC4 in both directions. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/crypto.h"
#include "rdp/connection.h"
#include "rdp/server_certificate.h"
#include "wire/stream.h"

constexpr uint32_t SEC_EXCHANGE_PKT = 0x0001, SEC_ENCRYPT = 0x0008, SEC_INFO_PKT = 0x0040,
                   SEC_LICENSE_PKT = 0x0080;


// The security header is 12 bytes with SEC_ENCRYPT, else 4: mcs_begin_data(length + it)
// with security_mark set; the caller writes length bytes and sets end.
stream& secure_begin(uint32_t flags, unsigned length);
// Writes the flags (and with SEC_ENCRYPT the MAC, then encrypts) and sends on IO_CHANNEL.
// Nothing is sent while security_ready() is 0: no byte goes out under underived keys.
void secure_send(stream& s, uint32_t flags);
// The next packet that is not a licensing PDU, positioned after its security header and
// decrypted. Licensing PDUs are answered here and never returned; a plain packet is
// dropped where security_plain_refused() says so. RECEIVE_BROKEN once a signature failed
// on either path (failure_text says so): RC4 has run on, nothing later can be read.
receive_result secure_receive();
// Decrypts length bytes in place (unless the worker decrypted them already: opened_ahead)
// and checks them against the 8-byte signature in constant time. 0 on a mismatch, which
// also marks the connection broken (receive_broken, ready 0, failure_text: a packet whose
// signature the server sent before is named a replay, any other a failed integrity
// check). Used by secure_receive and the fast path.
int secure_open(const uint8_t signature[8], uint8_t* bytes, size_t length);
// 1 when the keys exist and the server encrypts its own traffic (level 2 and above, or at
// level 1 once it has sent an encrypted packet): an unencrypted PDU other than licensing
// is then not taken.
int security_plain_refused();
// RC4 in place; each call is one packet, the key is renewed before the 4097th.
void secure_decrypt(uint8_t* bytes, size_t length);
void secure_encrypt(uint8_t* bytes, size_t length);
void mac_signature(const uint8_t* key, size_t key_length, const uint8_t* data,
                   size_t data_length, uint8_t out[8]);
// Sends the encrypted client random (phase 5), its field as long as the server's key asks
// (the modulus and 8 zero bytes); nothing when security_ready() is 0.
void security_exchange();

// Forgets the last connection's keys; called by mcs_connect_response before the server
// data is read, so a response without security data leaves security_ready() at 0.
void security_clear();
// The server security data block, cursor on its body, end at the block's end.
void server_security_data(stream& s);
// 1 once the server security data was usable and the session keys are derived. The
// session driver ends the connection when it is 0 after the connect-response.
int security_ready();
// The reason shown to the user when security_ready() is 0.
const char16_t* security_failure_text();
// The session keys and both RC4 states from the two randoms; method 1 is 40-bit, any other
// 128-bit. Called by server_security_data (and by tests with known randoms).
void derive_session_keys(const uint8_t client_random[32], const uint8_t server_random[32],
                         int method);

// Pieces shared with licensing and with the worker's decryption ahead.
// Before each packet of a key stream: the key is renewed (and rc4 keyed with it) before the
// 4097th packet since the last renewal, and the packet is counted.
void key_stream_packet(uint8_t key[16], const uint8_t initial[16], size_t key_length,
                       rc4_state* rc4, int* count);
// MD5(key, pad 2, SHA-1(key, pad 1, length, data)): the whole 16-byte digest.
void mac_digest(const uint8_t* key, size_t key_length, const uint8_t* data,
                size_t data_length, uint8_t out[16]);
// For i = 0..2: MD5(input, SHA-1(salt i, input, first, second)), the salts letter, letter+1
// twice, letter+2 three times.
void salted_hash(const uint8_t input[48], char letter, const uint8_t first[32],
                 const uint8_t second[32], uint8_t out[48]);
// MD5(key, first, second).
void final_hash(const uint8_t key[16], const uint8_t first[32], const uint8_t second[32],
                uint8_t out[16]);
// n cryptographically strong random bytes; 0 when the source failed.
int strong_random(uint8_t* out, size_t n);
