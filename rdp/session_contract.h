// SPDX-License-Identifier: Apache-2.0
// The owner contract of the session core: what a connection needs from its owner (the
// shell, a test, a replay) at connect time, and how the session tells it what happened.
// The session never reads the owner's state: the owner fills session_opts before a
// connection request and owner_events once. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The depths a connection can offer and the drawing can show, in bits per pixel.
constexpr int OFFERED_DEPTHS[] = {8, 15, 16, 24};
constexpr bool depth_can_be_offered(int depth) {
  for (int d : OFFERED_DEPTHS)
    if (d == depth) return true;
  return false;
}

// What a connection needs from the settings and the command line, read when it starts.
struct session_options {
  std::u16string user;      // the logon user name
  std::u16string password;  // the stored password (empty when none)
  int server_keyboard = 0;  // 0 US International, 1 English (US), 2 Danish
  std::string type_text;    // --type: UTF-8 typed once the first demand active is answered
  int allow_40bit = 1;      // 0: only 128-bit RC4 is offered
  int autologon = 1;        // with a password: user and password go in the client info
  int connect_timeout_s = 30;  // per phase of the connection sequence
  // Bits per pixel the connection offers: 15, 16 or 24 as chosen; 8 offers the run's
  // colour_depth (8 unless a bitmap update replaced it).
  int depth = 8;
  // The desktop size the connection asks for (the server's answer decides the size).
  int desktop_width = 800, desktop_height = 600;
  // The client computer name the server is told: NUL-terminated 8-bit text of at most 15
  // characters, filled by the owner before the connection request.
  char client_name[16] = "pda";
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
  void (*activated)() = nullptr;        // a demand active was answered: its first update follows
  // The server's public key (little-endian modulus and exponent); 1 to go on, 0 to refuse.
  int (*server_key)(const uint8_t* modulus, size_t modulus_length, const uint8_t exponent[4]) =
      nullptr;
  // The drawing: a desktop rectangle changed, the whole view must be drawn again, the
  // server moved its pointer to a desktop point. Wired with session_events_wire.
  void (*desktop_changed)(int left, int top, int right, int bottom) = nullptr;
  void (*view_redraw)() = nullptr;
  void (*pointer_moved)(int x, int y) = nullptr;
  // The session's clock in milliseconds; null: the steady clock (tests put their own here).
  int64_t (*now_ms)() = nullptr;
};

extern session_options session_opts;  // filled by the owner before a connection request
// The owner's handlers of the session's events.
extern session_events owner_events;

// After the owner filled owner_events: the drawing's own hooks are pointed at its handlers.
void session_events_wire();
// The session's clock (owner_events.now_ms, or the steady clock).
int64_t session_now_ms();
