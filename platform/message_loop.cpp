// SPDX-License-Identifier: Apache-2.0
// The posted-message queue (the one thread-safe entry of the layer), the quit message and
// the message loop, nested loops included.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/backend.h"

namespace {

// Hands messages from posting threads to the thread running the loop. post_message queues under
// the lock, signals the condition variable and may call the backend's wake; the backend's run_once
// then drains the queue through platform_deliver_posted and can sleep in platform_wait_for_post.
// Quitting is a separate flag, not a queued message, so it stops delivery even with messages left.
// Only run_message_loop clears it, so a quit raised in a nested loop also ends the outer one.
struct posted_message {
  window_handle window;
  uint32_t message;
  wparam w;
  lparam l;
};

struct message_queue_record {
  std::mutex lock;
  std::condition_variable posted;
  std::deque<posted_message> messages;
  std::atomic<int> wake_failed{0};
  int quit_pending = 0;
  int quit_code = 0;
};

message_queue_record message_queue;
platform_backend* current_backend = nullptr;

}  // namespace

void platform_use_backend(platform_backend* backend) { current_backend = backend; }

platform_backend* platform_current_backend() {
  return current_backend ? current_backend : headless_backend();
}

int post_message(window_handle window, uint32_t message, wparam w, lparam l) {
  if (!window) return 0;
  int was_empty;
  {
    std::lock_guard<std::mutex> hold(message_queue.lock);
    // Read under the same lock as the push, so just one of several racing posters sees the queue
    // go from empty to non-empty.
    was_empty = message_queue.messages.empty();
    message_queue.messages.push_back({window, message, w, l});
  }
  message_queue.posted.notify_one();
  // One wake-up per empty-to-non-empty step; a failed one is repeated with the next post.
  if (was_empty || message_queue.wake_failed.load()) {
    platform_backend* b = platform_current_backend();
    if (b->wake) message_queue.wake_failed.store(b->wake() ? 0 : 1);
  }
  return 1;
}

void platform_post_input(window_handle window, uint32_t message, wparam w, lparam l) {
  post_message(window, message, w, l);
}

int platform_posted_pending() {
  std::lock_guard<std::mutex> hold(message_queue.lock);
  return !message_queue.messages.empty();
}

int platform_deliver_posted(int* more) {
  size_t count;
  {
    std::lock_guard<std::mutex> hold(message_queue.lock);
    count = message_queue.messages.size();
  }
  int delivered = 0;
  // Only what was there at the start: a busy worker must not starve timers and paints.
  for (size_t i = 0; i < count && !message_queue.quit_pending; i++) {
    posted_message m;
    {
      std::lock_guard<std::mutex> hold(message_queue.lock);
      // A handler may run a nested loop that drains the queue, leaving fewer messages than were
      // counted.
      if (message_queue.messages.empty()) break;
      m = message_queue.messages.front();
      message_queue.messages.pop_front();
    }
    // Sent with the lock released, because the handler may post and std::mutex is not recursive.
    send_message(m.window, m.message, m.w, m.l);  // a window gone since drops it
    delivered = 1;
  }
  if (more) {
    std::lock_guard<std::mutex> hold(message_queue.lock);
    *more = !message_queue.messages.empty();
  }
  return delivered;
}

void platform_wait_for_post(int64_t deadline_ms) {
  std::unique_lock<std::mutex> hold(message_queue.lock);
  auto ready = [] { return !message_queue.messages.empty(); };
  if (deadline_ms < 0) {
    // A negative deadline means no time limit; the predicate returns at once if a message was
    // queued before the wait began.
    message_queue.posted.wait(hold, ready);
    return;
  }
  int64_t wait_ms = deadline_ms - platform_monotonic_ms();
  if (wait_ms > 0)
    message_queue.posted.wait_for(hold, std::chrono::milliseconds(wait_ms), ready);
}

int64_t platform_next_deadline() {
  int64_t timer = platform_next_timer_due(), paint = platform_next_paint_due();
  // Negative means nothing is due, so max picks the real deadline: -1 and 500 give 500, where min
  // would give -1 and an endless wait. Two negatives stay negative.
  if (timer < 0 || paint < 0) return std::max(timer, paint);
  return std::min(timer, paint);
}

void post_quit_message(int code) {
  message_queue.quit_pending = 1;
  message_queue.quit_code = code;
  platform_backend* b = platform_current_backend();
  if (b->wake) b->wake();
}

int platform_quit_pending() { return message_queue.quit_pending; }

int run_message_loop() {
  platform_backend* b = platform_current_backend();
  while (!message_queue.quit_pending) b->run_once(1);
  // Reset so that a later loop can run.
  message_queue.quit_pending = 0;
  return message_queue.quit_code;
}

// A quit also ends this loop, so *done may still be 0 on return.
void platform_run_nested(const int* done) {
  platform_backend* b = platform_current_backend();
  while (!*done && !message_queue.quit_pending) b->run_once(1);
}
