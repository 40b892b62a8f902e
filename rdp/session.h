// SPDX-License-Identifier: Apache-2.0
// The session core: the connection sequence (phases 1..6) run on received chunks, and the
// shell's one way into the core. What the session needs from its owner and how it tells
// it what happened are in rdp/session_contract.h. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/host_text.h"
#include "net/reassembly.h"
#include "rdp/x224.h"
#include "platform/platform.h"
#include "rdp/connection.h"
#include "rdp/session_contract.h"

// The name the connection request carries in its cookie line.
constexpr char CONNECTION_COOKIE[] = "palm";
// How long after the session runs a desktop save still counts as the logon screen.
constexpr int64_t LOGON_SCREEN_WINDOW_MS = 30000;

// Returns every part of the per-connection state (the connection record and the transport's
// reassembly, streams and order state) to its start. A new connection, a test or a
// fuzz target calls it once.
void connection_reset();
// Starts a connection attempt to "host[:port]" with session_opts: 0 while one is active.
int session_connect(const char* host_text);
// The user ends the session: the server is told (MCS disconnect provider ultimatum, X.224
// disconnect request), the socket closes once that is sent, the desktop is cleared.
void session_disconnect();
// Clears the desktop image to black and tells the owner.
void session_clear_desktop();
// 1 while an attempt's phase clock runs (the TCP connect, phases 1 to 5, or phase 6 until
// the first demand active), so the owner's timer must go on calling session_check_timeout.
int session_timeout_pending();
// While an attempt's phase clock runs, what the attempt is doing in words ("negotiating
// the session (MCS connect)"); null otherwise.
const char16_t* session_attempt_words();
// The owner's timer (UI thread): an attempt whose current phase (the TCP connect, phases 1
// to 5, or phase 6 until the first demand active) has waited connect_timeout_s is ended:
// the server is told what the phase allows, the socket closes and the owner hears
// session_end::timed_out with the phase in words. 1 when it ended one.
int session_check_timeout();

// The shell's view of the core: what it asks instead of reading the core's records.
int session_running();          // the TCP connection is up and the protocol runs
int session_connecting();       // an attempt is under way
int session_connection_open();  // the transport holds a connection or is making one
int session_logon_sent();       // this connection's client info is sent: the share layer runs
int session_ever_ran();         // some connection reached the running phase in this run
const char* session_peer_host();  // the server of the last connection request ("" before one)
int session_peer_port();
uint64_t session_bytes_received();  // traffic of this run, all connections
uint64_t session_bytes_sent();
int session_key_length();  // 8 (40-bit RC4), 16 (128-bit) or 0 before any keys

// The core's start and end in the program: the worker's reports go to owner's window.
void session_core_start();
void session_core_attach(window_handle owner);
// Ends an open connection (as session_disconnect) and stops the worker.
void session_core_stop();
// Opens the connection to host (a checked server text) ahead of its request.
void session_open_ahead(const char* host);
// The messages the owner window routes to on_net_event and on_net_connected.
constexpr uint32_t MSG_SESSION_RECEIVED = 1326, MSG_SESSION_CONNECTED = 1327;

// The owner window's handlers of the worker's reports (MSG_NET_CONNECTED, MSG_NET_EVENT).
lresult on_net_connected(window_handle window, uint32_t message, wparam w, lparam l);
lresult on_net_event(window_handle window, uint32_t message, wparam w, lparam l);
void reassembly_append(const uint8_t* chunk, size_t length);
// The connection ended from the server's side or the stream broke: the owner is told.
void connection_lost();
