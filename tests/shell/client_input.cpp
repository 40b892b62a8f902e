// SPDX-License-Identifier: Apache-2.0
// The client window's stylus, key and character messages, read back from the input PDUs
// the server receives.
#include "shell/client_window.h"

#include <gtest/gtest.h>

#include "gfx/view_state.h"
#include "rdp/connection.h"
#include "rdp/session.h"
#include "shell/key_input.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/timer.h"
#include "tests/support/input_session.h"

namespace {

// Packs a point as a mouse message carries it: x in the low 16 bits, y in the next 16. The masks
// matter for negative points: -10 becomes 0xFFF6 and stays in its half, while unmasked its sign
// bits would overwrite y. The handlers have to read each half back as signed.
lparam at(int x, int y) { return (x & 0xFFFF) | ((y & 0xFFFF) << 16); }

// Presses and lifts at one point with no move message between, so a leading "move" in an expected
// string comes from the press handler itself.
void tap(int x, int y) {
  stylus_down_input(nullptr, WM_LBUTTONDOWN, 1, at(x, y));
  stylus_up_input(nullptr, WM_LBUTTONUP, 0, at(x, y));
}

class ClientInput : public ::testing::Test {
 protected:
  // The handlers keep their state in globals that outlive a test, so each test starts from the
  // same values here and changes just what it is about.
  void SetUp() override {
    // A fatal failure here makes the framework skip the test body, so no test sends input without
    // a session.
    ASSERT_TRUE(input_session_start());
    input_state = {};
    view_state = view_state_record{};
    shell_state.right_click_next = shell_state.pan_mode = shell_state.modal_open = 0;
    shell_state.wait_cursor_on = shell_state.wait_cursor_ticks = 0;
    settings.mousemove = settings.showwait = 1;
    session_opts.server_keyboard = 0;
  }
};

TEST_F(ClientInput, TapsAreSentAtTheirDesktopPoint) {
  struct row {
    int zoom_mode, zoom_factor, scroll_x, scroll_y, landscape, view_width, view_height;
    int x, y;
    const char* events;
  };
  // With factor 20 a view pixel covers 30 / 20 = 1.5 desktop pixels, so the first row gives 40 *
  // 1.5 + 100 = 160 and 60 * 1.5 + 50 = 140. Landscape swaps the axes and counts desktop x back
  // from 800: in the fourth row x is 800 - (60 * 1.5 + 40) = 670 and y is 40 * 1.5 + 30 = 90.
  const row rows[] = {
      {2, 20, 100, 50, 0, 240, 268, 40, 60, "move@160,140 ldown@160,140 lup@160,140"},
      {1, 20, 0, 0, 1, 240, 268, 10, 20, "move@780,10 ldown@780,10 lup@780,10"},
      {1, 20, 10, 20, 0, 240, 268, 5, 6, "move@15,26 ldown@15,26 lup@15,26"},
      {2, 20, 30, 40, 1, 240, 268, 40, 60, "move@670,90 ldown@670,90 lup@670,90"},
      {3, 20, 0, 0, 0, 240, 268, 240, 268, "move@800,600 ldown@800,600 lup@800,600"},
      {3, 20, 0, 0, 0, 240, 268, 300, 400, "move@800,600 ldown@800,600 lup@800,600"},  // pulled to the edge
      {3, 20, 0, 0, 1, 240, 268, 120, 134, "move@400,300 ldown@400,300 lup@400,300"},
      {0, 20, 90, 90, 1, 240, 268, 50, 70, "move@50,70 ldown@50,70 lup@50,70"},  // unknown mode: as is
      {1, 20, 0, 0, 0, 240, 268, -10, -3, "move@0,0 ldown@0,0 lup@0,0"},  // dragged past the top left
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.zoom_mode) + (r.landscape ? " landscape" : " upright") +
                 " at " + std::to_string(r.x) + "," + std::to_string(r.y));
    // The eighth member is left out and so is zero, which means the fitted mode stretches to the
    // whole view. The next test sets it to 1 to keep the aspect.
    view_state = {r.zoom_mode, r.zoom_factor, r.scroll_x, r.scroll_y,
                  r.landscape, r.view_width,  r.view_height};
    EXPECT_EQ(input_session_events([&] { tap(r.x, r.y); }), r.events);
  }
}

// With the aspect kept, a tap on a black bar reaches the desktop's nearest edge.
TEST_F(ClientInput, TapsOnTheFittedViewWithItsAspectKept) {
  struct row {
    int landscape, x, y;
    const char* events;
  };
  // Upright, the image is 480 * 600 / 800 = 360 rows high, which leaves (614 - 360) / 2 = 127
  // above it. Column 10 maps to 10 * 800 / 480 = 16, truncated, and row 5 lies on the upper bar,
  // so y becomes 0. Turned, the left bar clamps desktop y instead, and view row 0 is desktop x
  // 800.
  const row rows[] = {
      // Upright on 480 x 614: the image is 480 x 360 from row 127 on.
      {0, 240, 307, "move@400,300 ldown@400,300 lup@400,300"},
      {0, 10, 5, "move@16,0 ldown@16,0 lup@16,0"},
      {0, 479, 600, "move@798,600 ldown@798,600 lup@798,600"},
      // Turned: 460 x 614 from column 10 on.
      {1, 240, 307, "move@400,300 ldown@400,300 lup@400,300"},
      {1, 0, 0, "move@800,0 ldown@800,0 lup@800,0"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.landscape) + " at " + std::to_string(r.x) + "," +
                 std::to_string(r.y));
    view_state = {ZOOM_FITTED, 20, 0, 0, r.landscape, 480, 614, 1};
    EXPECT_EQ(input_session_events([&] { tap(r.x, r.y); }), r.events);
  }
}

TEST_F(ClientInput, RightClickModeSendsOneRightClickWhereTheStylusLifts) {
  view_state = {1, 20, 0, 0, 0, 240, 268};
  shell_state.right_click_next = 1;
  // The press and the move send nothing, although mousemove is on. The whole click is sent at
  // lift-off, at 30,40.
  EXPECT_EQ(input_session_events([] {
              stylus_down_input(nullptr, WM_LBUTTONDOWN, 1, at(10, 10));
              stylus_move_input(nullptr, WM_MOUSEMOVE, 1, at(20, 20));
              stylus_up_input(nullptr, WM_LBUTTONUP, 0, at(30, 40));
              tap(5, 6);  // the mode has ended
            }),
            "move@30,40 rdown@30,40 rup@30,40 move@5,6 ldown@5,6 lup@5,6");
  EXPECT_EQ(shell_state.right_click_next, 0);
}

TEST_F(ClientInput, DragsSendMovesOnlyWithTheMousemoveSetting) {
  view_state = {1, 20, 0, 0, 0, 240, 268};
  auto drag = [] {
    stylus_down_input(nullptr, WM_LBUTTONDOWN, 1, at(10, 10));
    stylus_move_input(nullptr, WM_MOUSEMOVE, 1, at(11, 12));
    stylus_up_input(nullptr, WM_LBUTTONUP, 0, at(11, 12));
  };
  EXPECT_EQ(input_session_events(drag), "move@10,10 ldown@10,10 move@11,12 lup@11,12");
  settings.mousemove = 0;
  // Without moves the release still carries the lift-off point, so the server learns where the
  // drag ended.
  EXPECT_EQ(input_session_events(drag), "move@10,10 ldown@10,10 lup@11,12");
}

TEST_F(ClientInput, PanModeDragsScrollTheViewWithinItsLimitsAndSendNothing) {
  // Set once for all rows: unlike the right-click mode, lifting the stylus does not end panning.
  shell_state.pan_mode = 1;
  struct row {
    int zoom_mode, landscape, move_x, move_y;
    int scroll_x, scroll_y;
  };
  // The scroll grows by the press point less the move point: 100 - 70 = 30 in the first row. The
  // result is then held between 0 and the image size less the part the view covers.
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
    // Puts the scroll back to 0, so each row's result depends on its own drag alone.
    view_state = {r.zoom_mode, 20, 0, 0, r.landscape, 240, 268};
    EXPECT_EQ(input_session_events([&] {
                stylus_down_input(nullptr, WM_LBUTTONDOWN, 1, at(100, 100));
                stylus_move_input(nullptr, WM_MOUSEMOVE, 1, at(r.move_x, r.move_y));
                stylus_up_input(nullptr, WM_LBUTTONUP, 0, at(r.move_x, r.move_y));
                // A double tap must stay silent too while panning.
                double_tap_input(nullptr, WM_LBUTTONDBLCLK, 1, at(r.move_x, r.move_y));
              }),
              "");
    EXPECT_EQ(view_state.scroll_x, r.scroll_x);
    EXPECT_EQ(view_state.scroll_y, r.scroll_y);
  }
}

TEST_F(ClientInput, DoubleTapSendsADoubleClickAndShowsTheWaitCursorOnce) {
  view_state = {1, 20, 0, 0, 0, 240, 268};
  // Read right after the tap: while the session's loop runs, the 200 ms timer counts down.
  int ticks = -1;
  // The order in which the system reports a double tap: press, lift, double-click, lift. The
  // double-click handler sends two full clicks without a move, and the last lift adds one more
  // "lup", hence the two at the end.
  auto system_double_tap = [&ticks] {
    tap(7, 8);
    double_tap_input(nullptr, WM_LBUTTONDBLCLK, 1, at(7, 8));
    ticks = shell_state.wait_cursor_ticks;
    stylus_up_input(nullptr, WM_LBUTTONUP, 0, at(7, 8));
  };
  EXPECT_EQ(input_session_events(system_double_tap),
            "move@7,8 ldown@7,8 lup@7,8 ldown@7,8 lup@7,8 ldown@7,8 lup@7,8 lup@7,8");
  EXPECT_EQ(shell_state.wait_cursor_on, 1);
  EXPECT_EQ(ticks, 8);
  // Already shown: the ticks run out at once.
  input_session_events([&ticks] {
    double_tap_input(nullptr, WM_LBUTTONDBLCLK, 1, at(7, 8));
    ticks = shell_state.wait_cursor_ticks;
  });
  EXPECT_EQ(ticks, 0);
  // Cleared by hand, otherwise the last check would see the cursor left on by the earlier double
  // taps.
  shell_state.wait_cursor_on = 0;
  settings.showwait = 0;
  input_session_events([] { double_tap_input(nullptr, WM_LBUTTONDBLCLK, 1, at(7, 8)); });
  EXPECT_EQ(shell_state.wait_cursor_on, 0);
}

// The cursor and editing keys carry the extended flag (without it they are the numeric
// pad's, which types digits while the server's Num Lock is on); Return is a key of its own.
TEST_F(ClientInput, DeviceKeysSendTheirScancodesTurnedInLandscape) {
  struct row {
    int landscape;
    wparam key;
    const char* events;
  };
  // In an event "+" is a press, "-" a release and "x" the extended flag, before a hexadecimal
  // scancode. Landscape turns the arrows a quarter: left sends up, up sends right, right sends
  // down and down sends left. Key 0x41, a letter, sends nothing here because letters arrive as
  // character messages.
  const row rows[] = {
      {0, 0x21, "+x49 -x49"}, {0, 0x26, "+x48 -x48"}, {0, 0x2A, "+x37 -x37"}, {0, 0x60, "+52 -52"},
      {0, 0x6F, "+x35 -x35"}, {0, 0x70, "+3B -3B"}, {0, 0x79, "+44 -44"}, {0, 0x7A, "+57 -57"},
      {0, 0x7B, "+58 -58"}, {0, 0x41, ""},        {0, 0x0D, "+1C -1C"},
      {1, 0x25, "+x48 -x48"}, {1, 0x26, "+x4D -x4D"}, {1, 0x27, "+x50 -x50"}, {1, 0x28, "+x4B -x4B"},
      {1, 0x64, "+4B -4B"},  // the numeric pad is not turned
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.landscape) + " key " + std::to_string(r.key));
    view_state.landscape = r.landscape;
    EXPECT_EQ(input_session_events([&] {
                key_down_input(nullptr, WM_KEYDOWN, r.key, 1);
                // The lparam of a real key release: repeat count 1, with the two top bits saying
                // that the key was down and is now going up.
                key_up_input(nullptr, WM_KEYUP, r.key, static_cast<lparam>(0xC0000001u));
              }),
              r.events);
  }
}

TEST_F(ClientInput, CharactersBelowTheBlankTypeWithCtrlExceptBackspaceTabAndReturn) {
  for (const typed_character& r : CONTROL_CHARACTERS) {
    SCOPED_TRACE(r.c);
    EXPECT_EQ(input_session_events([&] { char_input(nullptr, WM_CHAR, r.c, 1); }), r.events);
  }
  // The password typing of the timer goes the same way.
  ASSERT_NE(password_char_sink, nullptr);
  // The sink takes just the character, with no window or message. 'a' lies above the blank, so no
  // Ctrl surrounds it.
  EXPECT_EQ(input_session_events([] { password_char_sink('a'); }), "+1E -1E");
}

TEST_F(ClientInput, AMessageBoxOrNoSessionHoldsInputBack) {
  view_state = {1, 20, 0, 0, 0, 240, 268};
  lresult results[6];
  shell_state.modal_open = 1;
  EXPECT_EQ(input_session_events([&] {
              results[0] = stylus_down_input(nullptr, WM_LBUTTONDOWN, 1, at(1, 2));
              results[1] = stylus_move_input(nullptr, WM_MOUSEMOVE, 1, at(1, 2));
              results[2] = double_tap_input(nullptr, WM_LBUTTONDBLCLK, 1, at(1, 2));
              results[3] = key_down_input(nullptr, WM_KEYDOWN, 0x21, 1);
              results[4] = char_input(nullptr, WM_CHAR, 'a', 1);
              // If the lift were held back, a button pressed before the box opened would stay down
              // on the server.
              results[5] = stylus_up_input(nullptr, WM_LBUTTONUP, 0, at(1, 2));
            }),
            "lup@1,2");  // the lift-off is not held back
  for (int i = 0; i < 5; i++) EXPECT_EQ(results[i], 1) << i;  // declined: default processing
  EXPECT_EQ(results[5], 0);
  shell_state.modal_open = 0;
  EXPECT_EQ(input_session_events([] {
              // Cleared inside the callback and set again at its end, so the handlers see no
              // session but the helper has one when it collects the events.
              session_active = 0;
              // Here the lift is dropped as well, unlike under a message box.
              tap(1, 2);
              stylus_move_input(nullptr, WM_MOUSEMOVE, 1, at(1, 2));
              double_tap_input(nullptr, WM_LBUTTONDBLCLK, 1, at(1, 2));
              char_input(nullptr, WM_CHAR, 'a', 1);
              key_down_input(nullptr, WM_KEYDOWN, 0x21, 1);  // keys do not ask
              key_up_input(nullptr, WM_KEYUP, 0x21, static_cast<lparam>(0xC0000001u));
              session_active = 1;
            }),
            "+x49 -x49");
}

}  // namespace
