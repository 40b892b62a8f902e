#include "shell/termination.h"

#include <signal.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "shell/main_window.h"

namespace {

struct termination_record {
  std::mutex lock;
  window_handle target = nullptr;
  int requested = 0;
};
termination_record termination;

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
  return set;
}

void ask_to_end(window_handle window) { post_message(window, WM_TIMER, EXIT_AFTER_TIMER_ID, 0); }

void wait_for_signals(sigset_t set) {
  for (;;) {
    int signal_number = 0;
    if (sigwait(&set, &signal_number) != 0) continue;
    std::lock_guard<std::mutex> hold(termination.lock);
    // A second request while the first is still being carried out ends at once.
    if (termination.requested) std::_Exit(128 + signal_number);
    termination.requested = 1;
    if (termination.target) ask_to_end(termination.target);
  }
}

}  // namespace

void termination_install() {
  sigset_t set = ending_signals();
  platform_on_display_lost(termination_request);  // nothing can be shown any more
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

void termination_serve(window_handle window) {
  std::lock_guard<std::mutex> hold(termination.lock);
  termination.target = window;
  if (termination.requested && window) ask_to_end(window);
}
