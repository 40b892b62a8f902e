// SPDX-License-Identifier: Apache-2.0
// A run no one watches (no window, no --exit-after) ends once nothing more can come of its
// connection: with status 3 when the server was refused or never reached, with 0 when the
// server closed a session that had run and no reconnection follows; while a reconnection
// is due it goes on.
#include <gtest/gtest.h>

#include <memory>

#include "rdp/session.h"
#include "shell/session_owner.h"
#include "shell/settings.h"
#include "tests/support/client_harness.h"
#include "tests/support/scripted_server.h"

namespace {

server_update one_update() {
  return {UPDATE_SLOW_PATH, 2, palette_update_body(byte_vector(768, 0)), 0};
}

TEST(UnattendedRun, EndsWhenTheConnectionEndsForGood) {
  const struct {
    const char* what;
    int zero_length_key, closes_after_running, autorecon;
    int code;
  } cases[] = {
      {"a key that is not supported", 1, 0, 0, EXIT_NO_SESSION},
      {"the server closes a session that ran", 0, 1, 0, 0},
      {"the same with a reconnection due", 0, 1, 1, HARNESS_NO_QUIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    harness_setup();
    settings.autorecon = c.autorecon;
    session_ends = {};
    session_ends.end_run = 1;
    auto server = std::make_unique<scripted_server>();
    server->config.certificate_length_zero = c.zero_length_key;
    server->config.updates = {one_update()};
    server->config.close_after_updates = c.closes_after_running;
    ASSERT_TRUE(scripted_server_start(*server));
    harness_connect(server->port);
    EXPECT_EQ(harness_run_until_quit(c.code == HARNESS_NO_QUIT ? 1000 : 30000), c.code);
    session_ends = {};
    session_disconnect();
    harness_run_for(50);
    scripted_server_stop(*server);
  }
}

}  // namespace
