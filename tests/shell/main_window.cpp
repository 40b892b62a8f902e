// SPDX-License-Identifier: Apache-2.0
// The main window's title: "server – Orvin RD" from the moment the connection to the server
// stands until it ends, "Orvin RD" otherwise.
#include "shell/main_window.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/backend.h"
#include "rdp/session.h"
#include "shell/command_line.h"
#include "shell/shell_state.h"
#include "tests/support/headless_program.h"
#include "tests/support/quiet_listener.h"

namespace {

constexpr int64_t LIMIT_MS = 60000;  // generous, for a loaded machine

struct seen_record {
  int64_t started_ms = 0;
  int listener = -1;
  std::string connected, after;
};
seen_record seen;

// Reads the title while the connection stands and after the server ended it (the listener
// goes first, so no new connection stands).
lresult probe_timer(window_handle, uint32_t, wparam, lparam) {
  window_handle main = shell_state.main_window;
  if (!main) return 0;
  if (seen.connected.empty() && session_active) {
    seen.connected = main->title;
    int accepted = accept(seen.listener, nullptr, nullptr);
    close(seen.listener);
    if (accepted >= 0) close(accepted);
  } else if (!seen.connected.empty() && !session_active) {
    seen.after = main->title;
  }
  if (!seen.after.empty() || platform_monotonic_ms() - seen.started_ms > LIMIT_MS)
    post_message(main, WM_CLOSE, 0, 0);
  return 0;
}

TEST(main_window, TheTitleNamesTheServerWhileConnected) {
  char dir[] = "/tmp/orvin-title-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  seen = {};
  int port = 0;
  seen.listener = quiet_listener(&port);
  ASSERT_GE(seen.listener, 0);
  std::string host = "127.0.0.1:" + std::to_string(port), registry = std::string(dir) + "/registry.reg";
  std::ofstream(registry) << "[HKEY_LOCAL_MACHINE\\Software\\KESTAVEL\\RD]\n\"autorecon\"=dword:00000000\n";
  EXPECT_EQ(run_headless_with_probe(host, registry, probe_timer, 5, &seen.started_ms), 0);

  EXPECT_EQ(seen.connected, host + " \u2013 Orvin RD");
  EXPECT_EQ(seen.after, "Orvin RD");
  std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
