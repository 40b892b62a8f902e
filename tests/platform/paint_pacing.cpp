// SPDX-License-Identifier: Apache-2.0
// Paint pacing in the core and the headless loop: a window is painted at most once a frame,
// an update after a quiet frame is painted at once, a pending paint comes by its deadline
// without any message to wake the loop, nothing invalidated is lost, a modal box's loop
// paces the same way, and an expedited update is painted at once without starting a frame.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/backend.h"

namespace {

constexpr int SIZE = 64;

struct paint_log_record {
  std::vector<int64_t> at_ms;  // when the core began each paint (its own clock reading)
  std::array<std::array<int, SIZE>, SIZE> owed{};  // invalidated, not painted since
  int watchdog_fired = 0;
  int ticks_to_invalidate = 0;  // timer 2 invalidates one point per tick while > 0
};
paint_log_record paint_log;

constexpr uintptr_t WATCHDOG_TIMER = 1, INVALIDATE_TIMER = 2, QUIET_TIMER = 3;
constexpr unsigned WATCHDOG_MS = 20000;  // far beyond any frame, even on a loaded machine

void invalidate_point(window_handle w, int x, int y) {
  rect r{x, y, x + 1, y + 1};
  paint_log.owed[y][x] = 1;
  invalidate_rect(w, &r, 0);
}

lresult on_paint(window_handle w, uint32_t, wparam, lparam) {
  // The core's reading, not a later one: a millisecond may turn between the two.
  paint_log.at_ms.push_back(w->last_paint_ms);
  rect u = paint_begin(w);
  for (int y = u.top; y < u.bottom; y++)
    for (int x = u.left; x < u.right; x++) paint_log.owed[y][x] = 0;
  paint_end(w);
  return 0;
}

lresult on_tick(window_handle w, uint32_t, wparam id, lparam) {
  if (id == WATCHDOG_TIMER) paint_log.watchdog_fired = 1;
  if (id == INVALIDATE_TIMER && paint_log.ticks_to_invalidate > 0) {
    int n = --paint_log.ticks_to_invalidate;
    invalidate_point(w, n % SIZE, (n / SIZE) % SIZE);
  }
  return 0;
}

constexpr message_entry pacing_table[] = {{WM_PAINT, on_paint}, {WM_TIMER, on_tick}};

lresult pacing_procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  return dispatch_table(pacing_table, std::size(pacing_table), w, m, wp, lp);
}

// A fresh window whose first paint (due at creation) is done.
window_handle painted_window() {
  static int registered = register_class({"PacingTest", 0, pacing_procedure});
  (void)registered;
  platform_use_backend(headless_backend());
  window_handle w = create_window("PacingTest", "", nullptr, 0, 0, SIZE, SIZE, 0);
  paint_log = {};
  headless_backend()->run_once(0);
  return w;
}

// Runs the loop until done() or the watchdog timer fires; the watchdog is then stopped.
template <class Done>
void run_until(window_handle w, Done done) {
  set_timer(w, WATCHDOG_TIMER, WATCHDOG_MS);
  while (!done() && !paint_log.watchdog_fired) headless_backend()->run_once(1);
  kill_timer(w, WATCHDOG_TIMER);
}

void expect_paced_and_complete(window_handle w) {
  EXPECT_EQ(paint_log.watchdog_fired, 0) << "the loop slept past a paint deadline";
  EXPECT_EQ(w->update_pending, 0);
  for (size_t i = 1; i < paint_log.at_ms.size(); i++)
    EXPECT_GE(paint_log.at_ms[i] - paint_log.at_ms[i - 1], PAINT_FRAME_MS) << "paint " << i;
  for (int y = 0; y < SIZE; y++)
    for (int x = 0; x < SIZE; x++) ASSERT_EQ(paint_log.owed[y][x], 0) << x << "," << y;
}

}  // namespace

TEST(PaintPacing, TheFirstPaintIsAtOnceAndABurstIsPaintedOnceAFrame) {
  window_handle w = painted_window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->paint_count, 1) << "a new window is painted in the first turn of the loop";
  int64_t start = platform_monotonic_ms();
  for (int i = 0; i < 500; i++) {
    invalidate_point(w, i % SIZE, (i * 7) % SIZE);
    headless_backend()->run_once(0);
  }
  run_until(w, [&] { return !w->update_pending; });
  int64_t elapsed = platform_monotonic_ms() - start;
  EXPECT_LE(w->paint_count, 2 + elapsed / PAINT_FRAME_MS) << "in " << elapsed << " ms";
  expect_paced_and_complete(w);
  destroy_window(w);
}

TEST(PaintPacing, AnUpdateAfterAQuietFrameIsPaintedAtOnce) {
  window_handle w = painted_window();
  int64_t quiet_until = w->last_paint_ms + PAINT_FRAME_MS;
  set_timer(w, QUIET_TIMER, PAINT_FRAME_MS);  // wakes the loop while nothing is due
  run_until(w, [&] { return platform_monotonic_ms() >= quiet_until; });
  kill_timer(w, QUIET_TIMER);
  int before = w->paint_count;
  invalidate_point(w, 3, 4);
  headless_backend()->run_once(0);
  EXPECT_EQ(w->paint_count, before + 1) << "a tap's echo waits for nothing";
  expect_paced_and_complete(w);
  destroy_window(w);
}

TEST(PaintPacing, APendingPaintComesByItsDeadlineWithoutAnyMessage) {
  window_handle w = painted_window();
  // Right after a paint, so the update waits for the frame's end (unless this thread was
  // held up past it: then it is painted at once and we try again).
  int deferred = 0;
  for (int attempt = 0; attempt < 100 && !deferred; attempt++) {
    int before = w->paint_count;
    invalidate_point(w, 10, 20);
    headless_backend()->run_once(0);
    deferred = w->paint_count == before;
  }
  ASSERT_EQ(deferred, 1);
  int before = w->paint_count;
  run_until(w, [&] { return w->paint_count > before; });
  EXPECT_EQ(w->paint_count, before + 1);
  expect_paced_and_complete(w);
  destroy_window(w);
}

TEST(PaintPacing, AModalBoxPacesItsPaintsToo) {
  window_handle w = painted_window();
  paint_log.ticks_to_invalidate = 1 << 30;
  set_timer(w, INVALIDATE_TIMER, 1);
  headless_set_message_box_duration(300);
  int before = w->paint_count;
  message_box(w, u"painting?", u"Info", MB_OK);
  headless_set_message_box_duration(0);
  kill_timer(w, INVALIDATE_TIMER);
  EXPECT_GT(w->paint_count, before) << "the box's loop paints";
  paint_log.ticks_to_invalidate = 0;
  run_until(w, [&] { return !w->update_pending; });
  expect_paced_and_complete(w);
  destroy_window(w);
}

TEST(PaintPacing, AnExpeditedUpdateIsPaintedAtOnceAndLeavesTheFrameAsItWas) {
  window_handle w = painted_window();
  int64_t frame_start = w->last_paint_ms;
  invalidate_point(w, 5, 6);
  expedite_update(w);
  int before = w->paint_count;
  headless_backend()->run_once(0);
  EXPECT_EQ(w->paint_count, before + 1) << "a status line waits for no frame";
  EXPECT_EQ(paint_log.owed[6][5], 0);
  EXPECT_EQ(w->last_paint_ms, frame_start) << "the expedited paint started no frame";
  // What comes next is paced from the frame's start, as without the expedited paint.
  invalidate_point(w, 7, 8);
  EXPECT_EQ(platform_paint_due(w), frame_start + PAINT_FRAME_MS);
  run_until(w, [&] { return !w->update_pending; });
  EXPECT_EQ(paint_log.owed[8][7], 0);
  expedite_update(w);  // nothing pending: nothing to do
  EXPECT_EQ(w->update_pending, 0);
  destroy_window(w);
}
