// SPDX-License-Identifier: Apache-2.0
// The core's queue, timers, dispatch rule, window creation and nested loops, on the
// headless backend.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

// Small window classes route their messages into handlers that note what they saw in these
// file-level records. A test posts, sends or invalidates, runs the loop where delivery needs it,
// and compares the records. run_message_loop comes back once a handler has called
// post_quit_message, so every looping test needs a handler that does so. The records are shared
// between windows and outlive a test, which is why tests clear them first.
std::vector<uint32_t> received;
std::vector<uint32_t> calls;  // which handlers ran, in order

lresult note_message(window_handle, uint32_t message, wparam w, lparam) {
  received.push_back(static_cast<uint32_t>(w));
  (void)message;
  return 0;
}

// The end marker has a message of its own, so no counter value can be taken for it. The 7 comes
// back as the result of run_message_loop, which shows that this quit ended the loop.
lresult quit_on_last(window_handle, uint32_t, wparam w, lparam) {
  if (w == 0xFFFF) post_quit_message(7);
  return 1;
}

constexpr message_entry queue_table[] = {{WM_USER, note_message}, {WM_USER + 1, quit_on_last}};

lresult queue_procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  return dispatch_table(queue_table, std::size(queue_table), w, m, wp, lp);
}

// The registration result is ignored on purpose: when a test runs again in the same process the
// class already exists, and the window can still be created from it.
window_handle make_window(const char* cls, window_procedure procedure) {
  register_class({cls, 0, procedure});
  return create_window(cls, "", nullptr, 0, 0, 100, 100, 0);
}

}  // namespace

TEST(MessageLoop, PostsFromAnotherThreadArriveInOrder) {
  window_handle w = make_window("QueueTest", queue_procedure);
  ASSERT_NE(w, nullptr);
  received.clear();
  constexpr uint32_t COUNT = 20000;
  // The marker is posted last by the same thread, so with order kept, all 20000 counters have been
  // handled when the loop returns.
  std::thread worker([w] {
    for (uint32_t i = 0; i < COUNT; i++) post_message(w, WM_USER, i, 0);
    post_message(w, WM_USER + 1, 0xFFFF, 0);
  });
  EXPECT_EQ(run_message_loop(), 7);
  // Joined before the first ASSERT that follows: a failing one returns from the test, and
  // destroying a thread that is still joinable ends the process.
  worker.join();
  ASSERT_EQ(received.size(), COUNT);
  for (uint32_t i = 0; i < COUNT; i++) ASSERT_EQ(received[i], i) << "out of order at " << i;
  destroy_window(w);
}

namespace {

int ticks = 0;
// The value of ticks at the moment the box closed, not a number of boxes.
int boxes_done = 0;

// Runs nested: while the first call waits inside message_box, later ticks enter this function
// again.
lresult on_tick(window_handle w, uint32_t, wparam id, lparam) {
  if (id != 1) return 1;
  // Counted before the test below, so a nested tick sees 2 or more and does not open a second box.
  ticks++;
  if (ticks == 1) {
    // Opened from the first tick: the next ticks must still come while it is open.
    headless_set_message_box_duration(1000);
    message_box(w, u"still ticking?", u"Info", MB_OK | MB_ICONINFORMATION);
    headless_set_message_box_duration(0);
    // Read only after the box has closed. Had no tick come in the meantime, it would still be 1.
    boxes_done = ticks;
    post_quit_message(0);
  }
  return 0;
}

constexpr message_entry timer_table[] = {{WM_TIMER, on_tick}};

lresult timer_procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  return dispatch_table(timer_table, std::size(timer_table), w, m, wp, lp);
}

}  // namespace

TEST(MessageLoop, TimerKeepsFiringUnderAModalMessageBox) {
  ticks = boxes_done = 0;
  window_handle w = make_window("TimerTest", timer_procedure);
  ASSERT_TRUE(set_timer(w, 1, 200));
  // The headless box prints its caption and text to stderr; capturing lets the test compare the
  // exact line.
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_message_loop(), 0);
  std::string printed = testing::internal::GetCapturedStderr();
  kill_timer(w, 1);
  EXPECT_EQ(printed, "orvin-rd: Info: still ticking?\n");
  EXPECT_EQ(headless_last_message_box(), "Info: still ticking?");
  // A period of 200 against a box of 1000 leaves room for several ticks, but only one is required,
  // so a slow machine does not fail the test.
  EXPECT_GE(boxes_done, 2);  // at least one more tick came while the box was open
  destroy_window(w);
}

TEST(MessageLoop, MessageBoxAnswersAsScripted) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(message_box(nullptr, u"Gr\u00fc\u00df", u"Warning", MB_OKCANCEL), IDOK);
  // The scripted answer stays in force for later boxes until it is set again.
  headless_set_message_box_answer(IDCANCEL);
  EXPECT_EQ(message_box(nullptr, u"a", u"Warning", MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
  EXPECT_EQ(message_box(nullptr, u"b", u"Error", MB_OK), IDOK);  // one button, one answer
  // Put back to IDOK, since the setting would otherwise carry over into later tests.
  headless_set_message_box_answer(IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "orvin-rd: Warning: Gr\xc3\xbc\xc3\x9f\norvin-rd: Warning: a\norvin-rd: Error: b\n");
}

namespace {

// These four differ in the number they note and in what they return: the numbers show who ran and
// in which order, the return value decides whether the scan goes on.
lresult first_stops(window_handle, uint32_t, wparam, lparam) { calls.push_back(1); return 0; }
lresult second_never(window_handle, uint32_t, wparam, lparam) { calls.push_back(2); return 0; }
lresult goes_on(window_handle, uint32_t, wparam, lparam) { calls.push_back(3); return 1; }
lresult goes_on_too(window_handle, uint32_t, wparam, lparam) { calls.push_back(4); return 1; }

// WM_USER: 0 ends the scan. WM_USER+1: both non-zero handlers run, then default processing.
// WM_CLOSE: non-zero, so the default destroys the window.
constexpr message_entry rule_table[] = {
    {WM_USER, first_stops},   {WM_USER + 1, goes_on}, {WM_USER, second_never},
    {WM_USER + 1, goes_on_too}, {WM_CLOSE, goes_on},
};

lresult rule_procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  return dispatch_table(rule_table, std::size(rule_table), w, m, wp, lp);
}

}  // namespace

TEST(MessageLoop, TableScanRule) {
  window_handle w = make_window("RuleTest", rule_procedure);
  calls.clear();
  EXPECT_EQ(send_message(w, WM_USER, 0, 0), 0);
  EXPECT_EQ(calls, (std::vector<uint32_t>{1}));
  calls.clear();
  // The two matching entries are not neighbours in the table; a WM_USER entry between them is
  // passed over, giving 3, then 4.
  send_message(w, WM_USER + 1, 0, 0);
  EXPECT_EQ(calls, (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(find_window("ruletest"), w);  // class names compare without case
  // This destroys the window, so the test needs no destroy_window of its own.
  send_message(w, WM_CLOSE, 0, 0);
  EXPECT_EQ(find_window("RuleTest"), nullptr);
  EXPECT_EQ(send_message(w, WM_USER, 0, 0), 0);  // a dead handle is harmless
}

namespace {

window_handle created_in_call = nullptr;
std::vector<std::string> lifecycle;

// Serves both messages of its table, so anything other than WM_CREATE is noted as a destroy.
lresult child_create(window_handle w, uint32_t m, wparam, lparam) {
  lifecycle.push_back(m == WM_CREATE ? "child create" : "child destroy");
  if (m == WM_CREATE) created_in_call = w;
  return 0;
}
constexpr message_entry child_table[] = {{WM_CREATE, child_create}, {WM_DESTROY, child_create}};
lresult child_procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  return dispatch_table(child_table, std::size(child_table), w, m, wp, lp);
}

lresult parent_destroy(window_handle, uint32_t, wparam, lparam) {
  lifecycle.push_back("parent destroy");
  return 0;
}
// -1 in answer to WM_CREATE refuses the window, and create_window then returns null.
lresult refuse_create(window_handle, uint32_t, wparam, lparam) { return -1; }
constexpr message_entry parent_table[] = {{WM_DESTROY, parent_destroy}};
lresult parent_procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  return dispatch_table(parent_table, std::size(parent_table), w, m, wp, lp);
}
lresult refusing_procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  return m == WM_CREATE ? refuse_create(w, m, wp, lp) : default_window_procedure(w, m, wp, lp);
}

}  // namespace

TEST(MessageLoop, CreateRunsWmCreateInsideTheCall) {
  window_handle parent = make_window("ParentTest", parent_procedure);
  rect r = client_rect(parent);
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(r.bottom, 100);
  // Classes live as long as the process: a name of this run's own.
  static int run = 0;
  // With a fixed name, a repeated run in one process would find the class registered and the next
  // expectation of 1 would fail.
  const std::string child_class = "ChildTest" + std::to_string(++run);
  EXPECT_EQ(register_class({child_class.c_str(), CS_DBLCLKS, child_procedure}), 1);
  EXPECT_EQ(register_class({child_class.c_str(), 0, child_procedure}), 0);  // exists already
  lifecycle.clear();
  window_handle child = create_window(child_class.c_str(), "", parent, 0, 0, 100, 74, 102);
  // The handler stored this handle during WM_CREATE, before create_window had returned it.
  EXPECT_EQ(created_in_call, child);
  EXPECT_EQ(window_control_id(child), 102);
  EXPECT_EQ(client_rect(child).bottom, 74);
  // Destroying the parent takes the child along, and the child's WM_DESTROY is noted before the
  // parent's.
  destroy_window(parent);
  EXPECT_EQ(lifecycle, (std::vector<std::string>{"child create", "child destroy", "parent destroy"}));
  register_class({"Refusing", 0, refusing_procedure});
  EXPECT_EQ(create_window("Refusing", "", nullptr, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(create_window("NoSuchClass", "", nullptr, 0, 0, 0, 0, 0), nullptr);
  // Width and height of 0 ask for the default size.
  window_handle top = create_window("ParentTest", "", nullptr, 0, 0, 0, 0, 0);
  EXPECT_EQ(client_rect(top).right, 480);  // the default size
  EXPECT_EQ(client_rect(top).bottom, 640);
  destroy_window(top);
}

namespace {

// Holds "erase" and painted rectangles as "left,top,right,bottom", in the order they happened.
std::vector<std::string> paints;

lresult on_erase(window_handle, uint32_t, wparam, lparam) {
  paints.push_back("erase");
  return 0;
}
lresult on_paint(window_handle w, uint32_t, wparam, lparam) {
  rect r = paint_begin(w);
  paints.push_back(std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                   std::to_string(r.right) + "," + std::to_string(r.bottom));
  paint_end(w);
  // Quitting after one paint makes each run_message_loop below cover a single paint.
  post_quit_message(0);
  return 0;
}
constexpr message_entry paint_table[] = {{WM_ERASEBKGND, on_erase}, {WM_PAINT, on_paint}};
lresult paint_procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  return dispatch_table(paint_table, std::size(paint_table), w, m, wp, lp);
}

}  // namespace

TEST(MessageLoop, InvalidationsCollectIntoOnePaint) {
  paints.clear();
  window_handle w = make_window("PaintTest", paint_procedure);
  run_message_loop();  // a new window gets its first paint, whole and erased
  EXPECT_EQ(paints, (std::vector<std::string>{"erase", "0,0,100,100"}));
  paints.clear();
  rect a{10, 20, 30, 40}, b{50, 5, 60, 25}, outside{90, 90, 200, 200};
  invalidate_rect(w, &a, 0);
  invalidate_rect(w, &b, 0);
  // The union takes the smallest left and top, 10 and 5, and the largest right and bottom, where
  // 200 is cut to 100: 10,5,100,100. None of the three asks for an erase, so none is expected.
  invalidate_rect(w, &outside, 0);  // clipped to the client area
  run_message_loop();
  EXPECT_EQ(paints, (std::vector<std::string>{"10,5,100,100"}));
  paints.clear();
  invalidate_rect(w, &a, 1);
  run_message_loop();
  EXPECT_EQ(paints, (std::vector<std::string>{"erase", "10,20,30,40"}));
  paints.clear();
  // Within the update already due: it stays as it is, and an erase asked for there still comes.
  rect inner{15, 25, 20, 30}, due;
  invalidate_rect(w, &a, 0);
  // The rectangle adds nothing to the one due, but its erase flag must survive although the first
  // call passed 0.
  invalidate_rect(w, &inner, 1);
  ASSERT_TRUE(get_update_rect(w, &due));
  EXPECT_EQ((std::vector<int>{due.left, due.top, due.right, due.bottom}),
            (std::vector<int>{10, 20, 30, 40}));
  run_message_loop();
  EXPECT_EQ(paints, (std::vector<std::string>{"erase", "10,20,30,40"}));
  EXPECT_FALSE(get_update_rect(w, &due)) << "painted: nothing is due";
  destroy_window(w);
}
