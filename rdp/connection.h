// SPDX-License-Identifier: Apache-2.0
// Everything one connection owns, in one record with one instance: the connection sequence's
// phase and clocks, the MCS ids, the security keys, licensing, the share layer and what the
// user's input holds at the server. A new connection starts from `connection = {}`
// (connection_reset), so a field added here can never outlive its connection. UI thread only.
//
// Outliving a connection by design, and so kept beside the record: session_reached_running
// (the program's exit status), colour_depth (a later connection announces the depth last
// received), the options and the owner's events (rdp/session_contract.h), the traffic
// counts and the worker's generation (net/net_worker.h), the user's lock keys
// (input_local_toggles, rdp/input.h).
#pragma once

#include <cstdint>

#include "crypto/crypto.h"
#include "gfx/surface.h"
#include "rdp/input.h"
#include "rdp/server_certificate.h"

struct stream;

// The phases of the connection sequence; conn_phase holds one (any other value runs no
// handler).
enum conn_phase_id : int {
  PHASE_NONE = 0,
  PHASE_X224_CONFIRM = 1,      // the connection request is out
  PHASE_CONNECT_RESPONSE = 2,  // the MCS connect-initial is out
  PHASE_ATTACH_CONFIRM = 3,
  PHASE_USER_CHANNEL = 4,
  PHASE_IO_CHANNEL = 5,
  PHASE_RUNNING = 6,  // client info sent: the share layer runs
};

// Signatures of the server's last packets, kept to tell a packet sent again from a forged one.
constexpr int RECENT_SIGNATURES = 32;

struct security_state_record {
  uint8_t mac_key[16];
  uint8_t decrypt_key[16];
  uint8_t encrypt_key[16];
  uint8_t decrypt_initial_key[16];
  uint8_t encrypt_initial_key[16];
  int key_length;  // 8 (40-bit) or 16
  rc4_state decrypt_rc4;
  rc4_state encrypt_rc4;
  int decrypt_count;  // packets since decrypt_rc4 was keyed
  int encrypt_count;
  // The RSA-encrypted client random, server_key.modulus_length bytes, little-endian.
  uint8_t encrypted_random[SERVER_KEY_MAX_BYTES];
  // The server's key from the connect-response: the one its owner accepted, and the only
  // one licensing seals its secret to.
  server_public_key server_key;
  uint32_t encryption_level;       // the server's: 1 low (its own traffic plain), 2, 3 ...
  int server_encrypts;             // a packet of the server's opened with a good signature
  int ready;                       // 1 once the keys of this connection are derived
  int receive_broken;              // a received signature failed: the stream is out of step
  int opened_ahead;                // the network worker decrypts what arrives (keys given over)
  const char16_t* failure_text;    // why the keys are not ready (or no longer usable)
  uint8_t recent_signatures[RECENT_SIGNATURES][8];  // of opened packets, a ring
  uint64_t signatures_seen;                         // packets opened: the ring's next slot
};

struct licensing_state_record {
  int active;  // 1 from the client info PDU until licensing ends
  uint8_t client_random[32];
  uint8_t server_random[32];
  uint8_t mac_salt_key[16];  // signs the challenge and its response
  uint8_t encryption_key[16];  // RC4 of the challenge, the response and the hardware id
  char user_name[40];
};

struct share_state_record {
  uint32_t share_id;        // from the last demand active PDU, sent in every PDU
  stream* current_packet;   // the received packet whose PDUs are being read, or null
  uint8_t* next_pdu;        // where its next share-control PDU begins
};

struct connection_record {
  int session_active = 0;        // the TCP connection is up and the protocol runs
  uint8_t fastpath_header = 0;   // of the fast-path packet x224_receive last returned
  int conn_phase = PHASE_NONE;
  int connecting = 0;            // an attempt is under way
  int64_t phase_started_ms = 0;  // when the attempt entered its current phase
  int64_t running_since_ms = 0;  // when the attempt reached PHASE_RUNNING
  int asking_owner = 0;          // the owner is deciding about the server's key
  int logon_screen_told = 0;     // the owner heard of the logon screen
  uint16_t mcs_user_id = 0;      // from the attach-user confirm; user channel = it + 1001
  int32_t offered_depth = 0;     // bits per pixel the core data announced (0 before it)
  security_state_record security{};
  licensing_state_record licensing{};
  share_state_record share{};
  input_state_record input{};
};

extern connection_record connection;
// Ends a connection whose byte stream can no longer be framed or read: sends the X.224
// disconnect request, closes, and reports it like a loss.
void connection_broken();
// Ends a connection the client cannot go on with: the X.224 disconnect request, the
// socket closed, nothing more of what arrived read, the desktop cleared, the reason
// warned (when not null) and the owner told session_end::refused.
void connection_refused(const char16_t* reason);
// Some connection reached PHASE_RUNNING during this run.
extern int session_reached_running;
// Bits per pixel: 8 at program start and never reset; a connection offering a chosen depth
// sets it, the server's demand active sets the session's, a bitmap update of another depth
// replaces it, and a later connection announces the new value. The drawing's own value
// (gfx/surface.h), so orders' colours are read at the depth the session runs at.
inline int32_t& colour_depth = drawing_depth;

// The layers' own names for their parts of the record.
inline int& session_active = connection.session_active;
inline uint8_t& x224_fastpath_header = connection.fastpath_header;
inline int& conn_phase = connection.conn_phase;
inline int& connecting = connection.connecting;
inline uint16_t& mcs_user_id = connection.mcs_user_id;
inline security_state_record& security_state = connection.security;
inline licensing_state_record& licensing_state = connection.licensing;
inline share_state_record& share_state = connection.share;
inline input_state_record& input_state = connection.input;
