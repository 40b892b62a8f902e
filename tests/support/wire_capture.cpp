// SPDX-License-Identifier: Apache-2.0
#include "tests/support/wire_capture.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "net/net_worker.h"
#include "rdp/session.h"

wire_capture::wire_capture() {
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  net_state.socket = fds[0];
  net_state.active = 1;
  net_state.connected = 1;
}

wire_capture::~wire_capture() {
  net_state.active = 0;
  net_state.connected = 0;
  net_state.socket = -1;
  close(fds[0]);
  close(fds[1]);
}

bytes wire_capture::take() {
  bytes out;
  uint8_t chunk[8192];
  ssize_t n;
  while ((n = recv(fds[1], chunk, sizeof chunk, MSG_DONTWAIT)) > 0) out.insert(out.end(), chunk, chunk + n);
  // What the worker has not sent yet is still in the output queue, behind what it sent.
  bytes queued = net_output_take();
  out.insert(out.end(), queued.begin(), queued.end());
  return out;
}

void feed(const bytes& b) {
  if (b.size() > REASSEMBLY_SIZE - reassembly_fill) {
    ADD_FAILURE() << "fixture larger than the reassembly buffer";
    return;
  }
  session_active = 1;
  reassembly_put(b.data(), static_cast<unsigned>(b.size()));
}

bytes held() {
  const uint8_t* first = reassembly_front();
  return bytes(first, first + reassembly_fill);
}
