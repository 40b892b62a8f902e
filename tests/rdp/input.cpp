// Stylus, key and character input, read back from the input PDUs the server receives.
#include "rdp/input.h"
#include "rdp/keyboard.h"

#include <gtest/gtest.h>

#include <ctime>

#include "gfx/view_state.h"
#include "rdp/session.h"
#include "shell/command_line.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/timer.h"
#include "tests/support/input_session.h"

namespace {

lparam at(int x, int y) { return (x & 0xFFFF) | ((y & 0xFFFF) << 16); }

void tap(int x, int y) {
  stylus_down_input(nullptr, WM_LBUTTONDOWN, 1, at(x, y));
  stylus_up_input(nullptr, WM_LBUTTONUP, 0, at(x, y));
}

class Input : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Typed and chosen by the command line once the first demand active is answered.
    command_line.type_text = "h\xC3\xA6j";  // "hæj"
    command_line.keyboard = 2;
  }
  void SetUp() override {
    ASSERT_TRUE(input_session_start());
    view_state = view_state_record{};
    shell_state.right_click_next = shell_state.pan_mode = shell_state.modal_open = 0;
    shell_state.wait_cursor_on = shell_state.wait_cursor_ticks = 0;
    settings.mousemove = settings.showwait = 1;
    server_keyboard = 0;
    keyboard_for_this_run = -1;  // --keyboard acted on the session's first typing only
  }
};

TEST_F(Input, CommandLineTextIsTypedOnItsKeyboardAfterTheDemandActiveAnswer) {
  std::string typed;
  for (const client_pdu& p : input_session_log())
    if (p.data_type == 0x1C && p.events.size() == 1 && p.events[0].message_type == 4)
      typed += (p.events[0].flags ? "-" : "+") + std::to_string(p.events[0].param1) + " ";
  // h, æ and j on the Danish layout: 0x23, 0x27, 0x24.
  EXPECT_EQ(typed, "+35 -35 +39 -39 +36 -36 ");
}

TEST_F(Input, EventPduLayout) {
  std::vector<client_pdu> sent = input_session_collect([] {
    key_event(0x1E, 0);
    mouse_event({0x123, 0x234}, MOUSE_RIGHT_PRESS);
  });
  ASSERT_EQ(sent.size(), 2u);
  // Share-control header (length 34, type 0x17, user 1007), share-data header (share id,
  // stream 1, length 20, type 0x1C), one event; bytes 22..25 are the time.
  const byte_vector key = {0x22, 0x00, 0x17, 0x00, 0xEF, 0x03, 0xEA, 0x03, 0x01, 0x00, 0x00, 0x01,
                           0x14, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0,
                           0x04, 0x00, 0x00, 0xC0, 0x1E, 0x00, 0x00, 0x00};
  const byte_vector mouse_tail = {0x01, 0x80, 0x00, 0xA0, 0x23, 0x01, 0x34, 0x02};
  for (const client_pdu& p : sent) ASSERT_EQ(p.payload.size(), 34u);
  byte_vector body = sent[0].payload;
  uint32_t time = body[22] | body[23] << 8 | body[24] << 16 | uint32_t(body[25]) << 24;
  std::fill(body.begin() + 22, body.begin() + 26, 0);
  EXPECT_EQ(body, key);
  EXPECT_EQ(byte_vector(sent[1].payload.begin() + 26, sent[1].payload.end()), mouse_tail);
  int64_t now = std::time(nullptr);
  EXPECT_LE(std::abs(int64_t(time) - now), 5);  // seconds since 1970
}

TEST_F(Input, TapsAreSentAtTheirDesktopPoint) {
  struct row {
    int zoom_mode, zoom_factor, scroll_x, scroll_y, landscape, view_width, view_height;
    int x, y;
    const char* events;
  };
  const row rows[] = {
      {2, 20, 100, 50, 0, 240, 268, 40, 60, "ldown@160,140 lup@160,140"},
      {1, 20, 0, 0, 1, 240, 268, 10, 20, "ldown@780,10 lup@780,10"},
      {1, 20, 10, 20, 0, 240, 268, 5, 6, "ldown@15,26 lup@15,26"},
      {2, 20, 30, 40, 1, 240, 268, 40, 60, "ldown@670,90 lup@670,90"},
      {3, 20, 0, 0, 0, 240, 268, 240, 268, "ldown@800,600 lup@800,600"},
      {3, 20, 0, 0, 0, 240, 268, 300, 400, "ldown@800,600 lup@800,600"},  // pulled to the edge
      {3, 20, 0, 0, 1, 240, 268, 120, 134, "ldown@400,300 lup@400,300"},
      {0, 20, 90, 90, 1, 240, 268, 50, 70, "ldown@50,70 lup@50,70"},  // unknown mode: as is
      {1, 20, 0, 0, 0, 240, 268, -10, -3, "ldown@0,0 lup@0,0"},  // dragged past the top left
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.zoom_mode) + (r.landscape ? " landscape" : " upright") +
                 " at " + std::to_string(r.x) + "," + std::to_string(r.y));
    view_state = {r.zoom_mode, r.zoom_factor, r.scroll_x, r.scroll_y,
                  r.landscape, r.view_width,  r.view_height};
    EXPECT_EQ(input_session_events([&] { tap(r.x, r.y); }), r.events);
  }
}

TEST_F(Input, RightClickModeSendsOneRightClickWhereTheStylusLifts) {
  view_state = {1, 20, 0, 0, 0, 240, 268};
  shell_state.right_click_next = 1;
  EXPECT_EQ(input_session_events([] {
              stylus_down_input(nullptr, WM_LBUTTONDOWN, 1, at(10, 10));
              stylus_move_input(nullptr, WM_MOUSEMOVE, 1, at(20, 20));
              stylus_up_input(nullptr, WM_LBUTTONUP, 0, at(30, 40));
              tap(5, 6);  // the mode has ended
            }),
            "rdown@30,40 rup@30,40 ldown@5,6 lup@5,6");
  EXPECT_EQ(shell_state.right_click_next, 0);
}

TEST_F(Input, DragsSendMovesOnlyWithTheMousemoveSetting) {
  view_state = {1, 20, 0, 0, 0, 240, 268};
  auto drag = [] {
    stylus_down_input(nullptr, WM_LBUTTONDOWN, 1, at(10, 10));
    stylus_move_input(nullptr, WM_MOUSEMOVE, 1, at(11, 12));
    stylus_up_input(nullptr, WM_LBUTTONUP, 0, at(11, 12));
  };
  EXPECT_EQ(input_session_events(drag), "ldown@10,10 move@11,12 lup@11,12");
  settings.mousemove = 0;
  EXPECT_EQ(input_session_events(drag), "ldown@10,10 lup@11,12");
}

TEST_F(Input, PanModeDragsScrollTheViewWithinItsLimitsAndSendNothing) {
  shell_state.pan_mode = 1;
  struct row {
    int zoom_mode, landscape, move_x, move_y;
    int scroll_x, scroll_y;
  };
  const row rows[] = {
      {1, 0, 70, 100, 30, 0},     // 30 to the left
      {1, 0, 100, 60, 0, 40},     // 40 up
      {1, 0, -900, -900, 560, 332},  // far: up to 800 - 240 and 600 - 268
      {1, 1, -900, -900, 360, 532},  // turned: 600 - 240 and 800 - 268
      {2, 0, -900, -900, 440, 198},  // zoom 20: the view covers 360 x 402
      {1, 0, 900, 900, 0, 0},        // never below 0
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.move_x) + "," + std::to_string(r.move_y));
    view_state = {r.zoom_mode, 20, 0, 0, r.landscape, 240, 268};
    EXPECT_EQ(input_session_events([&] {
                stylus_down_input(nullptr, WM_LBUTTONDOWN, 1, at(100, 100));
                stylus_move_input(nullptr, WM_MOUSEMOVE, 1, at(r.move_x, r.move_y));
                stylus_up_input(nullptr, WM_LBUTTONUP, 0, at(r.move_x, r.move_y));
                double_tap_input(nullptr, WM_LBUTTONDBLCLK, 1, at(r.move_x, r.move_y));
              }),
              "");
    EXPECT_EQ(view_state.scroll_x, r.scroll_x);
    EXPECT_EQ(view_state.scroll_y, r.scroll_y);
  }
}

TEST_F(Input, DoubleTapSendsADoubleClickAndShowsTheWaitCursorOnce) {
  view_state = {1, 20, 0, 0, 0, 240, 268};
  // Read right after the tap: while the session's loop runs, the 200 ms timer counts down.
  int ticks = -1;
  auto system_double_tap = [&ticks] {
    tap(7, 8);
    double_tap_input(nullptr, WM_LBUTTONDBLCLK, 1, at(7, 8));
    ticks = shell_state.wait_cursor_ticks;
    stylus_up_input(nullptr, WM_LBUTTONUP, 0, at(7, 8));
  };
  EXPECT_EQ(input_session_events(system_double_tap),
            "ldown@7,8 lup@7,8 ldown@7,8 lup@7,8 ldown@7,8 lup@7,8 lup@7,8");
  EXPECT_EQ(shell_state.wait_cursor_on, 1);
  EXPECT_EQ(ticks, 8);
  // Already shown: the ticks run out at once.
  input_session_events([&ticks] {
    double_tap_input(nullptr, WM_LBUTTONDBLCLK, 1, at(7, 8));
    ticks = shell_state.wait_cursor_ticks;
  });
  EXPECT_EQ(ticks, 0);
  shell_state.wait_cursor_on = 0;
  settings.showwait = 0;
  input_session_events([] { double_tap_input(nullptr, WM_LBUTTONDBLCLK, 1, at(7, 8)); });
  EXPECT_EQ(shell_state.wait_cursor_on, 0);
}

TEST_F(Input, DeviceKeysSendTheirScancodesTurnedInLandscape) {
  struct row {
    int landscape;
    wparam key;
    const char* events;
  };
  const row rows[] = {
      {0, 0x21, "+49 -49"}, {0, 0x26, "+48 -48"}, {0, 0x2A, "+37 -37"}, {0, 0x60, "+52 -52"},
      {0, 0x6F, "+35 -35"}, {0, 0x70, "+3B -3B"}, {0, 0x79, "+44 -44"}, {0, 0x7A, "+57 -57"},
      {0, 0x7B, "+58 -58"}, {0, 0x41, ""},        {0, 0x0D, ""},
      {1, 0x25, "+48 -48"}, {1, 0x26, "+4D -4D"}, {1, 0x27, "+50 -50"}, {1, 0x28, "+4B -4B"},
      {1, 0x64, "+4B -4B"},  // the numeric pad is not turned
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.landscape) + " key " + std::to_string(r.key));
    view_state.landscape = r.landscape;
    EXPECT_EQ(input_session_events([&] { key_down_input(nullptr, WM_KEYDOWN, r.key, 1); }),
              r.events);
  }
}

TEST_F(Input, CharactersBelowTheBlankTypeWithCtrlExceptBackspaceTabAndReturn) {
  struct row {
    wparam c;
    const char* events;
  };
  const row rows[] = {
      {3, "+1D +2E -2E -1D"}, {8, "+0E -0E"}, {9, "+0F -0F"}, {13, "+1C -1C"},
      {26, "+1D +2C -2C -1D"}, {' ', "+39 -39"},
      {0x20AC, "+x38 +12 -12 -x38"},  // a character above 255 by its low 8 bits
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.c);
    EXPECT_EQ(input_session_events([&] { char_input(nullptr, WM_CHAR, r.c, 1); }), r.events);
  }
  // The password typing of the timer goes the same way.
  ASSERT_NE(password_char_sink, nullptr);
  EXPECT_EQ(input_session_events([] { password_char_sink('a'); }), "+1E -1E");
}

TEST_F(Input, AMessageBoxOrNoSessionHoldsInputBack) {
  view_state = {1, 20, 0, 0, 0, 240, 268};
  lresult results[6];
  shell_state.modal_open = 1;
  EXPECT_EQ(input_session_events([&] {
              results[0] = stylus_down_input(nullptr, WM_LBUTTONDOWN, 1, at(1, 2));
              results[1] = stylus_move_input(nullptr, WM_MOUSEMOVE, 1, at(1, 2));
              results[2] = double_tap_input(nullptr, WM_LBUTTONDBLCLK, 1, at(1, 2));
              results[3] = key_down_input(nullptr, WM_KEYDOWN, 0x21, 1);
              results[4] = char_input(nullptr, WM_CHAR, 'a', 1);
              results[5] = stylus_up_input(nullptr, WM_LBUTTONUP, 0, at(1, 2));
            }),
            "lup@1,2");  // the lift-off is not held back
  for (int i = 0; i < 5; i++) EXPECT_EQ(results[i], 1) << i;  // declined: default processing
  EXPECT_EQ(results[5], 0);
  shell_state.modal_open = 0;
  EXPECT_EQ(input_session_events([] {
              session_active = 0;
              tap(1, 2);
              stylus_move_input(nullptr, WM_MOUSEMOVE, 1, at(1, 2));
              double_tap_input(nullptr, WM_LBUTTONDBLCLK, 1, at(1, 2));
              char_input(nullptr, WM_CHAR, 'a', 1);
              key_down_input(nullptr, WM_KEYDOWN, 0x21, 1);  // keys do not ask
              session_active = 1;
            }),
            "+49 -49");
}

}  // namespace
