// The session core: the connection sequence (phases 1..6) run on received chunks, what the
// session needs from its owner at connect time, and how it tells its owner what happened.
// UI thread only. The session never reads shell state: the owner (the shell, a test, a
// replay) fills session_options before a connection request and session_events once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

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
  lost = 0,      // the server closed or the stream broke
  refused = 1,   // the connection sequence refused the server (reason already warned)
};

// How the session tells its owner what happened. Every member may be null (nothing is
// told). Called on the UI thread from inside the session's message handlers.
struct session_events {
  void (*status)(const char16_t* text) = nullptr;   // a numbered progress line
  void (*warning)(const char16_t* text) = nullptr;  // a modal warning to the user
  // The connection ended; was_running: it had reached the protocol (TCP up).
  void (*ended)(session_end why, int was_running) = nullptr;
  void (*desktop_cleared)() = nullptr;  // the desktop image was cleared to black
  void (*logon_screen)() = nullptr;     // the first desktop save: the logon screen is up
  // The server's public key (little-endian modulus and exponent); 1 to go on, 0 to refuse.
  int (*server_key)(const uint8_t* modulus, size_t modulus_length, const uint8_t exponent[4]) =
      nullptr;
};

extern session_options session_opts;
extern session_events session_owner;

constexpr unsigned REASSEMBLY_SIZE = 40000;

extern uint8_t reassembly_buffer[REASSEMBLY_SIZE];
extern unsigned reassembly_fill;
extern int conn_phase;      // 1..6; any other value runs no handler
extern int logon_sent;      // 0 from each connection request until the client info is sent
extern int session_active;  // the TCP connection is up and the protocol runs
extern int connecting;      // an attempt is under way
extern int session_reached_running;  // some connection reached phase 6 during this run

lresult on_net_connected(window_handle window, uint32_t message, wparam w, lparam l);
lresult on_net_event(window_handle window, uint32_t message, wparam w, lparam l);
void reassembly_append(const uint8_t* chunk, size_t length);
void connection_lost();
// Ends a connection whose byte stream can no longer be framed or read: sends the X.224
// disconnect request, closes, and reports it like a loss.
void connection_broken();
