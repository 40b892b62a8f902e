// SPDX-License-Identifier: Apache-2.0
// A small window whose timer lets a test look at the program while run_program runs it:
// each WM_TIMER goes to the test's function. Timer id PROBE_TIMER_ID. UI thread.
#pragma once

#include <iterator>

#include "platform/platform.h"

constexpr uintptr_t PROBE_TIMER_ID = 1;

namespace probe_detail {
inline window_procedure on_tick = nullptr;
inline lresult tick(window_handle w, uint32_t m, wparam wp, lparam lp) { return on_tick(w, m, wp, lp); }
constexpr message_entry table[] = {{WM_TIMER, tick}};
inline lresult procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  return dispatch_table(table, std::size(table), w, m, wp, lp);
}
}  // namespace probe_detail

// Makes the probe window with its timer running every period_ms.
inline window_handle start_probe(window_procedure on_tick, unsigned period_ms) {
  probe_detail::on_tick = on_tick;
  static const int registered = register_class({"Probe", 0, probe_detail::procedure});
  (void)registered;
  window_handle probe = create_window("Probe", "", nullptr, 0, 0, 10, 10, 0);
  set_timer(probe, PROBE_TIMER_ID, period_ms);
  return probe;
}
