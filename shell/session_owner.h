// The shell as the owner of the session: what a connection is given from the settings and
// the command line, and what the shell does with what the session tells it. UI thread.
#pragma once

#include <cstdint>

// Fills session_owner with the shell's handlers (start-up, once).
void install_session_events();
// Copies the settings and the command line into session_opts (before each connection
// request, and when the properties change).
void fill_session_options();

// The automatic reconnect's back-off: 0.2 s after the first loss, doubling up to 30 s, and
// 0.2 s again once a session has reached the running phase. due_ms: when the timer's
// connection duty may start the new session (session_now_ms; 0: no reconnect waits).
struct reconnect_record {
  int delay_ms = 0;
  int64_t due_ms = 0;
};
extern reconnect_record reconnect;
constexpr int RECONNECT_FIRST_MS = 200;
constexpr int RECONNECT_LIMIT_MS = 30000;

// Warns "Could not create a connection", with reason (may be null) on a second line.
void connection_failed_box(const char16_t* reason);
