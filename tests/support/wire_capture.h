// SPDX-License-Identifier: Apache-2.0
// A connected socket pair standing in for the server, so a test reads back exactly what
// the client sent, and a way to hand received bytes to the reassembly buffer.
// Test support only; UI thread (the thread the test runs on).
#pragma once

#include "tests/support/fixture_bytes.h"

// Puts one end in net_state as the connected socket for its lifetime.
struct wire_capture {
  int fds[2] = {-1, -1};
  wire_capture();
  ~wire_capture();
  wire_capture(const wire_capture&) = delete;
  wire_capture& operator=(const wire_capture&) = delete;
  // Everything sent since the last take.
  bytes take();
};

// Appends b to the reassembly buffer of an active session, as a receive would.
void feed(const bytes& b);

// What the reassembly buffer holds.
bytes held();
