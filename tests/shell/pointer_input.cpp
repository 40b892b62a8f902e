// SPDX-License-Identifier: Apache-2.0
// From the toolkit's mouse events to the pointer events the server receives: the FLTK
// backend's translation (platform/fltk/fltk_mouse.h) makes the window messages, the client
// window's table hands them to the mouse or the stylus handlers, and the scripted server's
// log is read back. A pen or touch screen's messages (no MK_MOUSE) keep the stylus's ways.
#include "shell/pointer_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/view_state.h"
#include "platform/fltk/fltk_mouse.h"
#include "rdp/connection.h"
#include "rdp/input.h"
#include "rdp/session.h"
#include "shell/main_window.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "tests/support/input_session.h"

namespace {

int64_t clock_ms = 0;
int64_t test_clock() { return clock_ms; }

// One step of a row: a toolkit event `after` milliseconds after the step before, the end of
// a frame (the held-back move's timer), or a pen's message as it comes.
enum step_kind : int { TOOLKIT, FRAME_ENDS, PEN };
struct pointer_step {
  step_kind kind;
  pointer_event event;
  int after;
  uint32_t pen_message;
};

pointer_step at(pointer_kind kind, int button, int held, int x, int y, int after = 20) {
  return {TOOLKIT, {kind, button, held, false, 0, 0, x, y}, after, 0};
}
pointer_step move(int x, int y, int after = 20, int held = 0) {
  return at(POINTER_MOVE, 0, held, x, y, after);
}
pointer_step press(int button, int x, int y) { return at(POINTER_PRESS, button, 1 << (button - 1), x, y); }
pointer_step release(int button, int x, int y) { return at(POINTER_RELEASE, button, 0, x, y); }
pointer_step second_press(int x, int y) {
  pointer_step s = press(1, x, y);
  s.event.double_click = true;
  return s;
}
pointer_step wheel(int dx, int dy, int x, int y) {
  pointer_step s = at(POINTER_WHEEL, 0, 0, x, y);
  s.event.dx = dx;
  s.event.dy = dy;
  return s;
}
pointer_step frame_ends() { return {FRAME_ENDS, {}, 20, 0}; }
pointer_step pen(uint32_t message, int x, int y) {
  return {PEN, {POINTER_MOVE, 0, 0, false, 0, 0, x, y}, 20, message};
}

lparam point(int x, int y) { return (x & 0xFFFF) | ((y & 0xFFFF) << 16); }

void run(const pointer_step& s) {
  clock_ms += s.after;
  window_handle keep = shell_state.client_window;  // the procedure notes its window
  if (s.kind == FRAME_ENDS) {
    client_window_procedure(nullptr, WM_TIMER, POINTER_TIMER_ID, 0);
  } else if (s.kind == PEN) {
    wparam held = s.pen_message == WM_LBUTTONUP || s.pen_message == WM_MOUSEMOVE ? 0 : wparam{MK_LBUTTON};
    client_window_procedure(nullptr, s.pen_message, held, point(s.event.x, s.event.y));
  } else {
    for (const window_message& m : fltk_pointer_messages(s.event))
      client_window_procedure(nullptr, m.message, m.w, m.l);
  }
  shell_state.client_window = keep;
}

std::string sent(const std::vector<pointer_step>& steps) {
  return input_session_events([&] {
    for (const pointer_step& s : steps) run(s);
  });
}

class PointerInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(input_session_start());
    input_state = {};
    view_state = {1, 20, 0, 0, 0, 480, 614};
    shell_state.right_click_next = shell_state.pan_mode = shell_state.modal_open = 0;
    shell_state.wait_cursor_on = shell_state.wait_cursor_ticks = 0;
    settings.mousemove = 1;
    settings.showwait = 0;
    saved_clock = owner_events.now_ms;
    owner_events.now_ms = test_clock;
    clock_ms = 100000;
  }
  void TearDown() override { owner_events.now_ms = saved_clock; }
  int64_t (*saved_clock)() = nullptr;
};

struct pointer_row {
  const char* name;
  std::vector<pointer_step> steps;
  const char* events;
};

TEST_F(PointerInput, MouseEventsBecomeThePointerEventsSent) {
  const pointer_row rows[] = {
      {"hover", {move(10, 20), move(11, 21)}, "move@10,20 move@11,21"},
      {"a click goes where the pointer is", {move(5, 6), press(1, 5, 6), release(1, 5, 6)},
       "move@5,6 ldown@5,6 lup@5,6"},
      {"a click elsewhere moves there first", {press(1, 7, 8), release(1, 7, 8)},
       "move@7,8 ldown@7,8 lup@7,8"},
      {"a double click is the two clicks it was",
       {press(1, 5, 6), release(1, 5, 6), second_press(5, 6), release(1, 5, 6)},
       "move@5,6 ldown@5,6 lup@5,6 ldown@5,6 lup@5,6"},
      {"right button", {press(3, 30, 40), release(3, 30, 40)}, "move@30,40 rdown@30,40 rup@30,40"},
      {"middle button", {press(2, 30, 40), release(2, 30, 40)}, "move@30,40 mdown@30,40 mup@30,40"},
      {"a drag", {press(1, 1, 1), move(2, 2, 20, 1), release(1, 2, 2)},
       "move@1,1 ldown@1,1 move@2,2 lup@2,2"},
      {"the wheel away and towards", {wheel(0, -1, 50, 60), wheel(0, 2, 50, 60)},
       "move@50,60 wheel+120@50,60 wheel-120@50,60 wheel-120@50,60"},
      {"no horizontal wheel in this protocol", {wheel(1, 0, 50, 60)}, ""},
      {"buttons beyond the three", {press(8, 5, 5), release(8, 5, 5)}, ""},
      // One move a frame: the second waits, the third takes its place, the frame's end
      // sends it; a move to where the pointer is already goes nowhere.
      {"moves within a frame", {move(1, 1), move(2, 2, 5), move(3, 3, 5), frame_ends(), move(3, 3)},
       "move@1,1 move@3,3"},
      {"a press takes a waiting move's place", {move(1, 1), move(2, 2, 5), press(3, 4, 4)},
       "move@1,1 move@4,4 rdown@4,4"},
      {"the view's mapping", {move(300, 400)}, "move@300,400"},
  };
  for (const pointer_row& r : rows) {
    SCOPED_TRACE(r.name);
    input_state = {};
    EXPECT_EQ(sent(r.steps), r.events);
  }
}

// Which source gives which: the same gestures from a pen (the stylus's sequences) and from
// a mouse.
TEST_F(PointerInput, APenKeepsTheStylusSequencesAMouseSendsItsClicks) {
  const pointer_row rows[] = {
      {"pen double tap",
       {pen(WM_LBUTTONDOWN, 7, 8), pen(WM_LBUTTONUP, 7, 8), pen(WM_LBUTTONDBLCLK, 7, 8),
        pen(WM_LBUTTONUP, 7, 8)},
       "move@7,8 ldown@7,8 lup@7,8 ldown@7,8 lup@7,8 ldown@7,8 lup@7,8 lup@7,8"},
      {"mouse double click",
       {press(1, 7, 8), release(1, 7, 8), second_press(7, 8), release(1, 7, 8)},
       "move@7,8 ldown@7,8 lup@7,8 ldown@7,8 lup@7,8"},
      {"pen drag", {pen(WM_LBUTTONDOWN, 1, 1), pen(WM_MOUSEMOVE, 2, 2), pen(WM_LBUTTONUP, 2, 2)},
       "move@1,1 ldown@1,1 move@2,2 lup@2,2"},
  };
  for (const pointer_row& r : rows) {
    SCOPED_TRACE(r.name);
    input_state = {};
    EXPECT_EQ(sent(r.steps), r.events);
  }
  // The setting for moves is the stylus's: a mouse's moves go all the same.
  settings.mousemove = 0;
  input_state = {};
  EXPECT_EQ(sent({pen(WM_LBUTTONDOWN, 1, 1), pen(WM_MOUSEMOVE, 2, 2), pen(WM_LBUTTONUP, 2, 2)}),
            "move@1,1 ldown@1,1 lup@2,2");
  EXPECT_EQ(sent({press(1, 5, 5), move(6, 6, 20, 1), release(1, 6, 6)}),
            "move@5,5 ldown@5,5 move@6,6 lup@6,6");
}

// The pan and right-click modes take the mouse's left button as they take the stylus.
TEST_F(PointerInput, PanAndRightClickModesWithAMouse) {
  view_state = {1, 20, 0, 0, 0, 240, 268};
  shell_state.pan_mode = 1;
  EXPECT_EQ(sent({move(100, 100), press(1, 100, 100), move(70, 60, 20, 1), release(1, 70, 60)}), "");
  EXPECT_EQ(view_state.scroll_x, 30);
  EXPECT_EQ(view_state.scroll_y, 40);
  shell_state.pan_mode = 0;
  view_state.scroll_x = view_state.scroll_y = 0;
  shell_state.right_click_next = 1;
  input_state = {};
  EXPECT_EQ(sent({press(1, 10, 10), release(1, 30, 40), press(1, 5, 6), release(1, 5, 6)}),
            "move@30,40 rdown@30,40 rup@30,40 move@5,6 ldown@5,6 lup@5,6");
}

TEST_F(PointerInput, AMessageBoxOrNoSessionHoldsTheMouseBack) {
  shell_state.modal_open = 1;
  lresult results[4];
  EXPECT_EQ(input_session_events([&] {
              results[0] = mouse_button_input(nullptr, WM_RBUTTONDOWN, MK_MOUSE, point(1, 2));
              results[1] = mouse_move_input(nullptr, WM_MOUSEMOVE, MK_MOUSE, point(1, 2));
              results[2] = mouse_wheel_input(nullptr, WM_MOUSEWHEEL, MK_MOUSE | (120 << 16), point(1, 2));
              results[3] = mouse_button_input(nullptr, WM_MBUTTONUP, MK_MOUSE, point(1, 2));
            }),
            "");
  for (lresult r : results) EXPECT_EQ(r, 1);  // declined: default processing
  shell_state.modal_open = 0;
  session_active = 0;
  EXPECT_EQ(sent({move(1, 2), press(3, 1, 2), release(3, 1, 2), wheel(0, 1, 1, 2)}), "");
  session_active = 1;
}

}  // namespace
