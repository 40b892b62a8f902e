// SPDX-License-Identifier: Apache-2.0
// Window timers: WM_TIMER with the timer id every period, on the monotonic clock. The
// records are stable (a list) because the FLTK backend hands their address to its timeouts.
#include <time.h>

#include <list>

#include "platform/backend.h"

namespace {

std::list<timer_record> timers;

timer_record* find_timer(window_handle window, uintptr_t id) {
  for (timer_record& t : timers)
    if (t.window == window && t.id == id) return &t;
  return nullptr;
}

}  // namespace

int64_t platform_monotonic_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int set_timer(window_handle window, uintptr_t id, unsigned period_ms) {
  if (!platform_window_alive(window)) return 0;
  if (period_ms == 0) period_ms = 1;
  timer_record* t = find_timer(window, id);
  if (!t) {
    timers.push_back({window, id, 0, 0});
    t = &timers.back();
  }
  t->period_ms = period_ms;
  t->due_ms = platform_monotonic_ms() + period_ms;
  platform_backend* b = platform_current_backend();
  if (b->timer_started) b->timer_started(t);
  return 1;
}

void kill_timer(window_handle window, uintptr_t id) {
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->window != window || it->id != id) continue;
    platform_backend* b = platform_current_backend();
    if (b->timer_stopped) b->timer_stopped(&*it);
    timers.erase(it);
    return;
  }
}

int platform_timer_active(window_handle window, uintptr_t id) {
  return find_timer(window, id) != nullptr;
}

void platform_fire_timer(timer_record* timer) {
  window_handle window = timer->window;
  uintptr_t id = timer->id;
  if (!platform_window_alive(window)) {
    kill_timer(window, id);  // the window went without killing its timer
    return;
  }
  send_message(window, WM_TIMER, id, 0);  // may kill the timer: copies taken above
}

int platform_fire_due_timers(int64_t now_ms) {
  int fired = 0;
  for (;;) {
    timer_record* due = nullptr;
    for (timer_record& t : timers)
      if (t.due_ms <= now_ms && (!due || t.due_ms < due->due_ms)) due = &t;
    if (!due) return fired;
    // Ticks missed while the loop was busy collapse into one, as with a real timer.
    due->due_ms += due->period_ms;
    if (due->due_ms <= now_ms) due->due_ms = now_ms + due->period_ms;
    platform_fire_timer(due);
    fired = 1;
  }
}

int64_t platform_next_timer_due() {
  int64_t next = -1;
  for (const timer_record& t : timers)
    if (next < 0 || t.due_ms < next) next = t.due_ms;
  return next;
}
