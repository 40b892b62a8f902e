// The session core: the connection sequence (phases 1..6) run on received chunks, what the
// session needs from its owner at connect time, and how it tells its owner what happened.
// UI thread only. The session never reads shell state: the owner (the shell, a test, a
// replay) fills session_options before a connection request and session_events once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/host_text.h"
#include "net/reassembly.h"
#include "net/x224.h"
#include "platform/platform.h"
#include "rdp/connection.h"

// What a connection needs from the settings and the command line, read when it starts.
struct session_options {
  std::u16string user;      // the logon user name
  std::u16string password;  // the stored password (empty when none)
  int auto_reconnect = 1;   // a lost running session asks for a new one
  int server_keyboard = 0;  // 0 US International, 1 English (US), 2 Danish
  int colour_depth = 8;     // bits per pixel offered to the server
  std::string type_text;    // --type: UTF-8 typed once the first demand active is answered
  int mouse_move = 1;       // stylus moves are sent while the button is down
  int allow_40bit = 1;      // 0: only 128-bit RC4 is offered
  int autologon = 1;        // with a password: user and password go in the client info
  int connect_timeout_s = 30;  // per phase of the connection sequence
};

// Why a connection ended, as the owner is told.
enum class session_end : int {
  lost = 0,       // the server closed or the stream broke, or the TCP connect failed
  refused = 1,    // the connection sequence refused the server (reason already warned)
  timed_out = 2,  // a phase of the connection sequence waited longer than connect_timeout_s
};

// How the session tells its owner what happened. Every member may be null (nothing is
// told). Called on the UI thread from inside the session's message handlers.
struct session_events {
  void (*status)(const char16_t* text) = nullptr;   // a numbered progress line
  void (*warning)(const char16_t* text) = nullptr;  // a modal warning to the user
  // The connection ended; was_running: it had reached the protocol (TCP up). reason: why
  // in plain words, one line (the failed TCP connect, the phase that timed out, the
  // server's data failing its check or sent again, the server no longer reading), or null
  // when the server closed it.
  // The desktop is the owner's to clear (session_clear_desktop) when it has shown what it must.
  void (*ended)(session_end why, int was_running, const char16_t* reason) = nullptr;
  void (*desktop_cleared)() = nullptr;  // the desktop image was cleared to black
  void (*received)() = nullptr;         // bytes arrived (before they are taken)
  void (*logon_screen)() = nullptr;     // the first desktop save: the logon screen is up
  // The server's public key (little-endian modulus and exponent); 1 to go on, 0 to refuse.
  int (*server_key)(const uint8_t* modulus, size_t modulus_length, const uint8_t exponent[4]) =
      nullptr;
};

// The name the connection request carries in its cookie line.
constexpr char CONNECTION_COOKIE[] = "palm";
extern session_options session_opts;
extern session_events session_owner;

// The session's clock in milliseconds (steady; tests put their own here).
extern int64_t (*session_now_ms)();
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
// Ends a connection whose byte stream can no longer be framed or read: sends the X.224
// disconnect request, closes, and reports it like a loss.
void connection_broken();
