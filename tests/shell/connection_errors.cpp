// SPDX-License-Identifier: Apache-2.0
// What the user reads when no connection comes about: "Could not create a connection" and a
// second line that says why. The program's own path: the timer's connection duty, the
// network worker, the session and its owner, against names and ports on this machine.
#include <gtest/gtest.h>

#include <string>

#include "net/net_worker.h"
#include "platform/platform.h"
#include "rdp/session.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "tests/support/client_harness.h"
#include "tests/support/quiet_listener.h"
#include "tests/support/scripted_server.h"

namespace {

// Whether this machine has the IPv6 loopback address (a container may have none).
bool ipv6_loopback() {
  int port = 0, fd = quiet_listener(&port, AF_INET6);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// The box a connection request to host ends with (within a generous limit), as the headless
// backend prints it; tries: whether the worker was asked to connect at all.
std::string box_for(const std::string& host, int* tries) {
  harness_setup();
  settings.host = utf8_to_wide(host);
  settings.connect_timeout = 1;
  int generation = net_state.generation;
  int boxes = headless_message_box_count();
  testing::internal::CaptureStderr();
  shell_state.connect_requested = 1;
  shell_state.connect_check_due = 1;
  bool shown = harness_run_until([&] { return headless_message_box_count() > boxes; }, 60000);
  std::string text = testing::internal::GetCapturedStderr();
  *tries = net_state.generation != generation;
  EXPECT_TRUE(shown) << host;
  EXPECT_EQ(net_state.active, 0) << host;
  EXPECT_EQ(connecting, 0) << host;
  return text;
}

TEST(ConnectionErrors, TheSecondLineSaysWhy) {
  scripted_server closed;  // its port is the kernel's, closed again before the attempt
  ASSERT_TRUE(scripted_server_start(closed));
  const std::string closed_port = std::to_string(closed.port);
  scripted_server_stop(closed);
  scripted_server silent;  // takes the connection and never answers
  silent.config.silent = 1;
  ASSERT_TRUE(scripted_server_start(silent));
  const std::string silent_port = std::to_string(silent.port);

  const std::string headline = "orvin-rd: Warning: Could not create a connection\norvin-rd: ";
  struct {
    std::string host, reason;
    int tries;
  } cases[] = {
      {"orvin-rd-test.invalid", "The server name orvin-rd-test.invalid was not found", 1},
      {"127.0.0.1:" + closed_port,
       "The server 127.0.0.1 refused the connection on port " + closed_port, 1},
      {"[::1]:" + closed_port, "The server [::1] refused the connection on port " + closed_port, 1},
      {"", "No server name was given", 0},
      {"  :3389", "No server name was given", 0},
      {"127.0.0.1 x:" + closed_port, "The server name must not contain a space", 0},
      {"127.0.0.1:abc", "The port must be a number from 1 to 65535.", 0},
      {"127.0.0.1:", "The port must be a number from 1 to 65535.", 0},
      {"::1", "An IPv6 address goes in brackets, as in [::1]:3389", 0},
      {std::string(54, 'h') + ".test:1", "The server name is longer than 59 characters", 0},
      {"127.0.0.1:" + silent_port,
       "No answer from the server while opening the session (X.224 connect)", 1},
  };
  for (auto& c : cases) {
    if (c.host[0] == '[' && !ipv6_loopback()) continue;
    int tries = -1;
    EXPECT_EQ(box_for(c.host, &tries), headline + c.reason + "\n") << c.host;
    EXPECT_EQ(tries, c.tries) << c.host;
  }
  EXPECT_EQ(silent.stage, STAGE_ACCEPTED);
  scripted_server_stop(silent);
}

}  // namespace
