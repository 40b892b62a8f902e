// SPDX-License-Identifier: Apache-2.0
// The headless backend: the core's queue and timers without a display. The loop sleeps
// until the next timer, the next paced paint or a posted message; message boxes print
// "orvin-rd: CAPTION: TEXT" on standard error and answer as scripted after staying open for
// the scripted time.
#include "platform/backend.h"
#include "platform/dialog_model.h"

namespace {

struct headless_record {
  int answer = IDOK;
  unsigned box_duration_ms = 0;
  int box_count = 0;
  std::string last_box;
};

headless_record headless;

int deliver_due() {
  int more = 0;
  int did = platform_deliver_posted(&more);
  if (platform_quit_pending()) return 1;
  did |= platform_fire_due_timers(platform_monotonic_ms());
  did |= platform_paint_due_windows(platform_monotonic_ms());
  return did;
}

void headless_run_once(int block) {
  if (deliver_due() || !block || platform_quit_pending()) return;
  platform_wait_for_post(platform_next_deadline());
}

// Stays "open" for the scripted time, running the loop as a real modal box does.
int headless_message_box(window_handle, const std::string& text, const std::string& caption,
                         uint32_t) {
  platform_print_box(caption, text);
  headless.box_count++;
  headless.last_box = caption + ": " + text;
  int64_t close_at = platform_monotonic_ms() + headless.box_duration_ms;
  deliver_due();
  while (!platform_quit_pending()) {
    int64_t now = platform_monotonic_ms();
    if (now >= close_at) break;
    if (deliver_due()) continue;
    int64_t next = platform_next_deadline();
    platform_wait_for_post(next >= 0 && next < close_at ? next : close_at);
  }
  return headless.answer;
}

platform_backend headless_record_backend = {
    "headless",
    nullptr,  // window_created
    nullptr,  // window_destroyed
    nullptr,  // window_moved
    nullptr,  // window_shown
    nullptr,  // window_to_front
    nullptr,  // window_invalidated: painted by run_once when due
    nullptr,  // paint_pixels: nothing to show
    headless_run_once,
    nullptr,  // wake: the core's condition variable suffices
    nullptr,  // timer_started: run_once reads the core's timers
    nullptr,  // timer_stopped
    headless_message_box,
    nullptr,  // cursor_changed: the core's state is all there is
    nullptr,  // warp_pointer
    nullptr,  // beep
    &headless_dialogs,
    nullptr,  // screen_size: there is no screen
    nullptr,  // window_fullscreen
};

}  // namespace

platform_backend* headless_backend() { return &headless_record_backend; }

void headless_set_message_box_answer(int answer) { headless.answer = answer; }
void headless_set_message_box_duration(unsigned ms) { headless.box_duration_ms = ms; }
int headless_message_box_count() { return headless.box_count; }
const std::string& headless_last_message_box() { return headless.last_box; }
