// SPDX-License-Identifier: Apache-2.0
#include "tests/support/client_harness.h"

#include <chrono>
#include <cstring>
#include <string>

#include "gfx/surface.h"
#include "net/net_worker.h"
#include "rdp/session.h"
#include "rdp/mcs.h"
#include "shell/session_owner.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/timer.h"

std::function<void()> harness_before_main_timer;
std::function<void()> harness_after_main_timer;

namespace {

constexpr uintptr_t POLL_TIMER_ID = 77;
window_handle main_window = nullptr;
std::function<bool()> poll_done;
std::chrono::steady_clock::time_point poll_deadline;
int poll_quit_code = 0;  // what the poll's own quit says

lresult on_harness_timer(window_handle window, uint32_t message, wparam w, lparam l) {
  if (w == MAIN_TIMER_ID) {
    if (harness_before_main_timer) harness_before_main_timer();
    lresult result = on_timer(window, message, w, l);
    if (harness_after_main_timer) harness_after_main_timer();
    return result;
  }
  if (w == POLL_TIMER_ID && (poll_done() || std::chrono::steady_clock::now() > poll_deadline))
    post_quit_message(poll_quit_code);
  return 0;
}

constexpr message_entry harness_table[] = {
    {MSG_NET_EVENT, on_net_event},
    {MSG_NET_CONNECTED, on_net_connected},
    {WM_TIMER, on_harness_timer},
};

lresult harness_procedure(window_handle window, uint32_t message, wparam w, lparam l) {
  return dispatch_table(harness_table, sizeof harness_table / sizeof harness_table[0], window,
                        message, w, l);
}

}  // namespace

void harness_setup() {
  settings.autorecon = 0;
  settings.userid.clear();
  harness_before_main_timer = nullptr;
  harness_after_main_timer = nullptr;
  // Repeated calls stop here. The settings and hooks above go back to their defaults each time,
  // while the window, worker and surfaces are made once.
  if (main_window) return;
  platform_use_backend(headless_backend());
  register_class({"RD", 0, harness_procedure});
  main_window = create_window("RD", "Orvin RD", nullptr, 0, 0, 0, 0, 0);
  shell_state.main_window = main_window;
  set_timer(main_window, MAIN_TIMER_ID, MAIN_TIMER_PERIOD_MS);
  net_start_worker();
  net_set_owner(main_window);
  install_session_events();
  create_surfaces();
}

void harness_connect(int port) {
  std::strcpy(session_opts.client_name, "orvintest");
  std::string host = "127.0.0.1:" + std::to_string(port);
  settings.host = std::u16string(host.begin(), host.end());
  session_opts.user = settings.userid;  // the rest of session_opts is the test's to set
  session_connect(host.c_str());
}

bool harness_run_until(const std::function<bool()>& done, unsigned timeout_ms) {
  poll_done = done;
  poll_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  arm_main_timer();  // tests set request flags and connect directly, past the program's arming
  // A condition that already holds skips the loop, so no message is dispatched in that case.
  if (!done()) {
    set_timer(main_window, POLL_TIMER_ID, 10);
    run_message_loop();
    kill_timer(main_window, POLL_TIMER_ID);
  }
  // Asked again instead of remembered, so a time-out gives false unless the condition came true
  // with the last messages.
  return done();
}

void harness_run_for(unsigned ms) {
  harness_run_until([] { return false; }, ms);
}

int harness_run_until_quit(unsigned timeout_ms) {
  poll_done = [] { return false; };
  poll_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  poll_quit_code = HARNESS_NO_QUIT;
  arm_main_timer();
  set_timer(main_window, POLL_TIMER_ID, 10);
  int code = run_message_loop();
  kill_timer(main_window, POLL_TIMER_ID);
  poll_quit_code = 0;
  return code;
}

window_handle harness_window() { return main_window; }
