// SPDX-License-Identifier: Apache-2.0
// The main timer at start-up: the first tick comes at once, and with nothing to do it is
// also the last, so a program left alone does not wake.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/backend.h"
#include "shell/main_window.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/timer.h"
#include "tests/support/probe_window.h"

namespace {

constexpr int64_t STILL_MS = 3 * MAIN_TIMER_PERIOD_MS;  // watched after the first tick
constexpr int64_t LIMIT_MS = 60000;                     // generous, for a loaded machine

struct seen_record {
  int64_t started_ms = 0, first_tick_ms = -1;
  int set_after_first_tick = -1, set_while_still = 0;
};
seen_record seen;

// Polls the program's state: the first tick has run once the connection check is done.
lresult probe_timer(window_handle, uint32_t, wparam, lparam) {
  window_handle main = shell_state.main_window;
  int64_t now = platform_monotonic_ms();
  int set = platform_timer_active(main, MAIN_TIMER_ID);
  if (seen.first_tick_ms < 0 && !shell_state.connect_check_due) {
    seen.first_tick_ms = now;
    seen.set_after_first_tick = set;
  } else if (seen.first_tick_ms >= 0) {
    seen.set_while_still |= set;
  }
  int still_enough = seen.first_tick_ms >= 0 && now - seen.first_tick_ms >= STILL_MS;
  if (still_enough || now - seen.started_ms > LIMIT_MS) post_message(main, WM_CLOSE, 0, 0);
  return 0;
}

TEST(timer_start, WithNothingToDoTheFirstTickStopsTheTimer) {
  char dir[] = "/tmp/orvin-timer-start-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  registry_set_file(std::string(dir) + "/registry.reg");
  platform_use_backend(headless_backend());
  settings.auto_connect = 0;
  save_settings();

  window_handle probe = start_probe(probe_timer, 10);
  seen.started_ms = platform_monotonic_ms();
  EXPECT_EQ(run_program(), 0);
  kill_timer(probe, PROBE_TIMER_ID);

  ASSERT_GE(seen.first_tick_ms, 0) << "the first tick never ran";
  EXPECT_EQ(seen.set_after_first_tick, 0);
  EXPECT_EQ(seen.set_while_still, 0);
  std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
