// SPDX-License-Identifier: Apache-2.0
// The shell as the owner of the session: what a connection is given from the settings and
// the command line, and what the shell does with what the session tells it. UI thread.
#pragma once

#include <cstdint>
#include <string>

// Fills owner_events with the shell's handlers (start-up, once).
void install_session_events();
// Copies the settings and the command line into session_opts: before each connection
// request, at start-up and when the properties change. --keyboard holds for this run
// only: the stored setting stays as it is.
void fill_session_options();

// What the shell keeps of ended connections. The automatic reconnect backs off: 0.2 s
// after the first loss, doubling up to 30 s, and 0.2 s again once a session has reached
// the running phase. Once reconnecting, every attempt that fails (refused, lost, timed out)
// is retried, for as long as auto reconnect is on, with the status line naming the next
// attempt and no message box; the user's Disconnect or a new connection request ends it,
// as does a refused server. UI thread.
struct session_ends_record {
  int ended = 0;      // a connection has ended and no attempt has started since
  int end_run = 0;    // no one watches the run: a connection that ends for good ends it
  int delay_ms = 0;   // the last reconnect's wait
  int64_t due_ms = 0;  // when the connection duty may start it (session_now_ms; 0: none waits)
  int reconnecting = 0;  // attempts since a running session was lost, none running yet
};
extern session_ends_record session_ends;  // outlives each connection: retries and the run's end
constexpr int RECONNECT_FIRST_MS = 200;
constexpr int RECONNECT_LIMIT_MS = 30000;

// The exit status of a run that ended without a session reaching the running phase.
constexpr int EXIT_NO_SESSION = 3;
// The status line of a reconnect that waits: "Next attempt in 0.4 s" (whole seconds from 10 s).
std::u16string next_attempt_text(int delay_ms);

// The user's own request or Disconnect: a reconnect that waits is over and the backoff starts
// afresh; whether an ending connection ends the run stays.
void forget_ended_sessions();

// Warns "Could not create a connection", with reason (may be null) on a second line.
void connection_failed_box(const char16_t* reason);
// Nothing more will come of the connection (no reconnect follows): with end_run the run
// ends, with EXIT_NO_SESSION after a failure and 0 after a session that ran.
void connection_ended_for_good(int failed);
