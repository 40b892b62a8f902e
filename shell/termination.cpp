// SPDX-License-Identifier: Apache-2.0
#include "shell/termination.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "rdp/session.h"
#include "shell/main_window.h"
#include "shell/settings.h"

namespace {

// Shared by the signal thread, the window's thread and whichever thread calls termination_request,
// so every access to the fields below holds lock.
struct termination_record {
  std::mutex lock;
  window_handle target = nullptr;
  int requested = 0;
  // Stays 0 when termination_request made the first request, and termination_report_attempt then
  // prints nothing.
  int signal_number = 0;  // of the first request
};
termination_record termination;

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
  return set;
}

// Posted, not called: the callers hold termination.lock, and the signal thread is not the window's
// own.
void ask_to_end(window_handle window) { post_message(window, WM_TIMER, EXIT_AFTER_TIMER_ID, 0); }

void wait_for_signals(sigset_t set) {
  for (;;) {
    int signal_number = 0;
    if (sigwait(&set, &signal_number) != 0) continue;
    // The flag is shared with termination_request, so even a first signal ends the process at once
    // after a lost display: SIGTERM (15) gives exit code 143.
    std::lock_guard<std::mutex> hold(termination.lock);
    // A second request while the first is still being carried out ends at once.
    if (termination.requested) std::_Exit(128 + signal_number);
    termination.requested = 1;
    termination.signal_number = signal_number;
    if (termination.target) ask_to_end(termination.target);
  }
}

}  // namespace

void termination_install() {
  sigset_t set = ending_signals();
  platform_on_display_lost(termination_request);  // nothing can be shown any more
  // sigwait needs the signals blocked, and later threads inherit this mask; if blocking fails, no
  // waiting thread starts.
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread(wait_for_signals, set).detach();
}

void termination_request() {
  std::lock_guard<std::mutex> hold(termination.lock);
  if (termination.requested) return;
  termination.requested = 1;
  if (termination.target) ask_to_end(termination.target);
}

int termination_requested() {
  std::lock_guard<std::mutex> hold(termination.lock);
  return termination.requested;
}

// Setting target and testing requested under one lock means a request is posted either here or by
// its maker, never lost between them. A null window stops further posts.
void termination_serve(window_handle window) {
  std::lock_guard<std::mutex> hold(termination.lock);
  termination.target = window;
  if (termination.requested && window) ask_to_end(window);
}

void termination_report_attempt() {
  int signal_number;
  {
    std::lock_guard<std::mutex> hold(termination.lock);
    signal_number = termination.signal_number;
  }
  const char16_t* doing = session_attempt_words();
  if (!signal_number || !doing) return;
  const char* name = signal_number == SIGTERM ? "SIGTERM" : signal_number == SIGINT ? "SIGINT" : "SIGHUP";
  std::fprintf(stderr, "orvin-rd: the connection to %s was cancelled by %s while %s.\n",
               wide_to_utf8(settings.host).c_str(), name, wide_to_utf8(doing).c_str());
}
