// SPDX-License-Identifier: Apache-2.0
// The whole program run headless against a server with its own registry file, while a
// probe window (tests/support/probe_window.h) looks at it every period_ms. UI thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "platform/backend.h"
#include "shell/command_line.h"
#include "shell/main_window.h"
#include "tests/support/probe_window.h"

// run_program's status; *started_ms is the clock just before the program starts.
inline int run_headless_with_probe(const std::string& host, const std::string& registry,
                                   window_procedure tick, unsigned period_ms, int64_t* started_ms) {
  const char* argv[] = {"orvin-rd", host.c_str(), "--headless", "--registry", registry.c_str()};
  if (!parse_command_line(static_cast<int>(std::size(argv)), const_cast<char**>(argv))) {
    ADD_FAILURE() << "the command line was refused";
    return -1;
  }
  registry_set_file(registry);
  platform_use_backend(headless_backend());
  window_handle probe = start_probe(tick, period_ms);
  *started_ms = platform_monotonic_ms();
  int status = run_program();
  kill_timer(probe, PROBE_TIMER_ID);
  return status;
}
