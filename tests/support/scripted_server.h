// SPDX-License-Identifier: Apache-2.0
// A scripted RDP server for the client's tests: listens on 127.0.0.1 on an ephemeral port,
// serves one connection at a time on a thread of its own, plays the server's side of the
// whole connection sequence (X.224, MCS with a proprietary certificate, standard security,
// licensing, capability exchange) and checks what the client sends. Once the client is
// active it sends the update PDUs the test gives it, and it logs every decrypted client PDU.
//
// Test thread: fill config, scripted_server_start, drive the client, read the results,
// scripted_server_stop. Fields marked "server thread" are written there; read them after
// scripted_server_stop, through the atomics, or under `lock`.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/server_crypto.h"

// How far a connection got; close_at names one of these.
enum server_stage : int {
  STAGE_NONE = 0,
  STAGE_ACCEPTED,          // TCP connection accepted
  STAGE_CONFIRMED,         // connection request read, confirm sent
  STAGE_CONNECT_RESPONSE,  // connect-initial read, connect-response sent
  STAGE_ATTACHED,          // erect domain and attach user read, attach confirm sent
  STAGE_USER_JOINED,       // user channel joined
  STAGE_IO_JOINED,         // I/O channel joined
  STAGE_SECURED,           // security exchange read, session keys derived
  STAGE_LOGGED_ON,         // client info read
  STAGE_LICENSED,          // licensing finished
  STAGE_ACTIVE,            // demand active answered up to the last font list
  STAGE_UPDATES_SENT,      // the configured updates are out
  STAGE_CLOSED,            // the connection has ended
};

enum server_licensing : int {
  LICENSING_SKIP = 0,            // demand active right after the client info
  LICENSING_VALID_CLIENT = 1,    // license request, then the valid-client error alert
  LICENSING_CHALLENGE = 2,       // license request, platform challenge, new license
};

// One PDU the server sends once the client is active.
enum server_update_kind : int {
  UPDATE_SLOW_PATH = 0,      // encrypted data PDU; body follows the share-data header
  UPDATE_FAST_PATH = 1,      // plain fast-path PDU; body is the list of fast-path updates
  UPDATE_FAST_PATH_ENCRYPTED = 2,
  UPDATE_RAW = 3,            // body goes out as it is
  UPDATE_SLOW_PATH_PLAIN = 4,  // a data PDU with a security header but no encryption
  UPDATE_REPLAY = 5,           // the last encrypted slow-path PDU again, byte for byte
};
struct server_update {
  int kind = UPDATE_SLOW_PATH;
  uint8_t data_pdu_type = 2;  // slow path: 2 update, 0x1B pointer, ...
  byte_vector body;
  int bad_mac = 0;            // flip one signature bit
};

struct scripted_server_config {
  uint32_t encryption_method = 1;  // 1: 40-bit, 2: 128-bit
  uint32_t encryption_level = 2;
  uint8_t connect_result = 0;      // non-zero: the client must answer with a disconnect request
  int wrong_tpdu_first = 0;        // send a data TPDU before the connection confirm
  int close_at = STAGE_NONE;       // close once this stage is reached, after a partial packet
  int faulty_connections = 1;      // close_at applies to this many first connections
  unsigned chunk_size = 0;         // 0: each PDU in one write; else writes of this size
  unsigned chunk_pause_us = 2000;  // between two chunks, so they arrive apart
  int licensing = LICENSING_VALID_CLIENT;
  uint16_t user_id = 6;            // on the wire; the user channel is 1001 + this
  uint32_t share_id = 0x000103EA;
  std::vector<server_update> updates;  // sent in order once the client is active
  int close_after_updates = 0;     // close instead of holding the connection open
  int prebuild_updates = 0;        // encrypt all updates first, then send them in one go
  int connections = 1;             // serve this many connections in turn
  unsigned read_timeout_ms = 20000;  // one client PDU; on expiry the connection ends
  const server_key_pair* key = nullptr;  // the server's RSA key; null: the 512-bit one
  byte_vector certificate;         // sent instead of the server key's own when not empty
  int certificate_length_zero = 0;  // a security block without any certificate
  uint32_t client_methods = 3;     // what the client's security data must offer
  uint32_t info_flags = 0x33;      // what the client info must carry
  int silent = 0;                  // accept, then never read or answer until stopped
  int server_plain = 0;            // its own PDUs go unencrypted, as a server at level low sends them
};

// One input event of an input PDU: (message type, flags, param1, param2).
struct client_input_event {
  uint16_t message_type, flags, param1, param2;
};

// One decrypted PDU of the client.
struct client_pdu {
  int connection = 0;
  uint32_t security_flags = 0;
  uint16_t share_type = 0;  // low 4 bits of the share-control type; 0 for non-share PDUs
  uint8_t data_type = 0;    // data PDU type, 0 when not a data PDU
  byte_vector payload;      // after the security header
  std::vector<client_input_event> events;
};

struct scripted_server {
  scripted_server_config config;
  int port = 0;  // after start; set before it, the port to listen on (a server come back)

  std::atomic<int> stage{STAGE_NONE};        // of the current connection
  std::atomic<int> connections_served{0};
  std::atomic<int> mac_failures{0};          // client PDUs whose signature was wrong
  std::atomic<int> client_packets{0};        // encrypted client PDUs decrypted
  std::atomic<int> disconnect_requests{0};   // X.224 disconnect requests received
  std::atomic<int> ultimatums{0};            // disconnect provider ultimatums (user requested)
  std::atomic<int> stray_tpdus{0};           // TPDUs that were no data and no request
  std::atomic<int64_t> updates_started_ns{0};  // steady clock, when the updates began
  std::atomic<int64_t> updates_bytes{0};       // their size on the wire

  std::mutex lock;                      // guards the fields below
  std::vector<client_pdu> log;
  std::vector<std::string> errors;      // every check the client failed, in words
  std::vector<int> reached;             // last stage of each finished connection
  std::vector<int64_t> accepted_ms;     // steady clock, when each connection was accepted
  server_session_keys keys;             // of the latest connection
  byte_vector client_random, server_random;
  byte_vector exchange_packet;          // the client's security exchange, its whole TPKT
  byte_vector licence_premaster, licence_client_random;
  std::string licence_user, licence_machine;
  int licence_response_ok = 0;          // the platform challenge response checked out
  std::deque<server_update> pending;    // pushed while running

  // server thread
  std::thread thread;
  int listen_socket = -1;
  int socket = -1;
  std::atomic<int> stop{0};
  server_rc4 encrypt_rc4, decrypt_rc4;
  byte_vector encrypt_key, decrypt_key;  // current server-side keys
  int encrypt_count = 0, decrypt_count = 0;
  byte_vector last_tpkt;    // the client's latest packet
  byte_vector last_sealed;  // the latest encrypted slow-path packet sent
  int connection_index = 0;
  byte_vector* capture = nullptr;  // when set, output is collected here instead of sent
};

// Test thread. Binds 127.0.0.1:0 and starts the thread; 0 when the socket cannot be made.
int scripted_server_start(scripted_server& s);
// Test thread. Ends the thread (closing any connection) and joins it.
void scripted_server_stop(scripted_server& s);
// The bytes the configured updates take on the wire of a connection whose keys come from
// the two 32-byte randoms (no connection, any thread): for feeding a client core directly.
byte_vector scripted_server_wire(const scripted_server_config& config, const byte_vector& client_random,
                                 const byte_vector& server_random);
// Any thread: queues an update for the active connection.
void scripted_server_push(scripted_server& s, const server_update& u);
// Copies of the locked results.
std::vector<client_pdu> scripted_server_log(scripted_server& s);
std::vector<std::string> scripted_server_errors(scripted_server& s);

// Builders for update bodies (after the share-data header of a slow-path update PDU).
// An uncompressed 8-bit bitmap update of one rectangle, rows given top-down.
byte_vector bitmap_update_body(int left, int top, int width, int height, const byte_vector& rows);
// A palette update of 256 colours given as R, G, B triples (missing entries black).
byte_vector palette_update_body(const byte_vector& rgb);
// A fast-path update: header byte, 16-bit size, data.
byte_vector fastpath_update(uint8_t code, const byte_vector& data);
