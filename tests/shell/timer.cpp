// SPDX-License-Identifier: Apache-2.0
// The main window's timer duties: their order, the connection trigger and the password;
// and the timer itself, which runs only while a duty has work.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "gfx/surface.h"
#include "gfx/view_state.h"
#include "net/net_worker.h"
#include "rdp/session.h"
#include "platform/backend.h"
#include "platform/dialog.h"
#include "res/resource_ids.h"
#include "shell/client_window.h"
#include "shell/commands.h"
#include "shell/connect_dialog.h"
#include "shell/session_owner.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/status_text.h"
#include "shell/timer.h"
#include "tests/support/program_resources.h"

namespace {

std::string typed;
void capture_typed(uint8_t c) { typed += static_cast<char>(c); }

void tick() { on_timer(nullptr, WM_TIMER, MAIN_TIMER_ID, 0); }

struct timer_test : testing::Test {
  void SetUp() override {
    create_surfaces();
    shell_state = {};
    settings = {};
    net_state.active = 0;
    net_state.socket = -1;
    session_active = 0;
    status_line = 1;
    typed.clear();
    password_char_sink = capture_typed;
  }
};

TEST_F(timer_test, DisconnectRunsBeforeTheConnectionTriggerOfTheSameTick) {
  settings.auto_connect = 1;
  settings.host = u"127.0.0.1:3390";
  view_state.scroll_x = 40;
  view_state.scroll_y = 60;
  session_active = 1;
  shell_state.disconnect_requested = 1;
  shell_state.connect_check_due = 1;
  back_buffer.pixels[0] = 0x00FFFFFF;
  tick();
  EXPECT_EQ(shell_state.disconnect_requested, 0);
  EXPECT_EQ(shell_state.user_disconnected, 1);
  EXPECT_EQ(shell_state.connect_check_due, 0);
  // Had the trigger run first, the disconnect would have closed the new attempt.
  EXPECT_EQ(net_state.active, 1);
  EXPECT_EQ(net_state.command, NET_CONNECT_COMMAND);
  EXPECT_STREQ(net_state.server_host, "127.0.0.1");
  EXPECT_EQ(net_state.port, 3390);
  EXPECT_EQ(connecting, 1);
  EXPECT_EQ(session_active, 0);
  EXPECT_EQ(view_state.scroll_x, 0);
  EXPECT_EQ(view_state.scroll_y, 0);
  EXPECT_GE(status_line, 3) << "Connect request, Please wait on network";
  EXPECT_EQ(shell_state.password_typing, 1) << "armed by the request";
}

TEST_F(timer_test, TriggerNeedsTheCheckAndEitherAutoOrARequest) {
  struct { int due, auto_connect, requested, starts; } cases[] = {
      {1, 0, 0, 0}, {0, 1, 1, 0}, {1, 1, 0, 1}, {1, 0, 1, 1},
  };
  for (auto c : cases) {
    SetUp();
    settings.host = u"127.0.0.1";
    shell_state.connect_check_due = c.due;
    settings.auto_connect = c.auto_connect;
    shell_state.connect_requested = c.requested;
    tick();
    EXPECT_EQ(net_state.active, c.starts) << c.due << c.auto_connect << c.requested;
    EXPECT_EQ(shell_state.connect_check_due, 0);
    EXPECT_EQ(shell_state.connect_requested, c.starts ? 0 : c.requested);
    if (c.starts) {
      EXPECT_EQ(net_state.port, 3389);
    }
  }
}

// A host that does not fit is refused whole: cut, it could name another server or port.
TEST_F(timer_test, LongHostIsRefusedNotCut) {
  const struct {
    std::u16string host;
    int connects;
  } cases[] = {{std::u16string(59, u'h'), 1}, {u"  " + std::u16string(59, u'h') + u" ", 1},
               {std::u16string(57, u'h') + u":36460", 0}};
  for (const auto& c : cases) {
    SetUp();
    settings.host = c.host;
    shell_state.connect_check_due = 1;
    shell_state.connect_requested = 1;
    tick();
    EXPECT_EQ(net_state.active, c.connects);
    if (c.connects) {
      EXPECT_EQ(std::string(net_state.server_host), std::string(59, 'h'));
    } else {
      EXPECT_EQ(headless_last_message_box(), "Warning: Could not create a connection\nThe server "
                                             "name is longer than 59 characters");
    }
  }
}

TEST_F(timer_test, WaitCursorGoesWhenItsTicksRunOut) {
  set_wait_cursor(1);
  shell_state.wait_cursor_on = 1;
  shell_state.wait_cursor_ticks = 2;
  tick();
  EXPECT_EQ(shell_state.wait_cursor_ticks, 1);
  EXPECT_EQ(platform_cursor.wait, 1);
  tick();
  EXPECT_EQ(shell_state.wait_cursor_on, 0);
  EXPECT_EQ(platform_cursor.wait, 0);
}

TEST_F(timer_test, PasswordIsTypedOnceWhenDueAndOnlyWhenItStartsAboveBlank) {
  struct { std::u16string password; int typing; const char* expected; int after; } cases[] = {
      {u"Secret1", 2, "Secret1\r", 0},
      {u"\u00e6bc", 2, "\xe6" "bc\r", 0},     // converted to the ANSI code page
      {u" lead", 2, "", 0},
      {u"", 2, "", 0},
      {u"\tx", 2, "", 0},
      {u"Secret1", 1, "", 1},               // armed, not yet due
      {std::u16string(45, u'p'), 2, nullptr, 0},
  };
  for (auto& c : cases) {
    SetUp();
    settings.password = c.password;
    shell_state.password_typing = static_cast<password_typing_state>(c.typing);
    tick();
    std::string expected = c.expected ? c.expected : std::string(39, 'p') + "\r";
    EXPECT_EQ(typed, expected);
    EXPECT_EQ(shell_state.password_typing, c.after);
    typed.clear();
    tick();
    EXPECT_EQ(typed, "") << "typed once";
  }
}

// A main window of its own whose timer the duties start and stop; the tests tick by hand.
struct main_timer_test : timer_test {
  void SetUp() override {
    timer_test::SetUp();
    platform_use_backend(headless_backend());
    static window_handle window = [] {
      register_class({"TimerProbe", 0, [](window_handle, uint32_t, wparam, lparam) -> lresult {
                        return 0;
                      }});
      return create_window("TimerProbe", "Orvin RD", nullptr, 0, 0, 480, 640, 0);
    }();
    shell_state.main_window = window;
    kill_timer(window, MAIN_TIMER_ID);
    connection_reset();  // the streams a double tap's input goes out through
    install_session_events();
    session_ends = {};
    headless_set_message_box_answer(IDOK);
    testing::internal::CaptureStderr();  // the warnings some duties show
  }
  void TearDown() override {
    testing::internal::GetCapturedStderr();
    headless_set_dialog_script(nullptr);
    kill_timer(shell_state.main_window, MAIN_TIMER_ID);
    net_close_if_active();
    net_state.socket = -1;
  }
  static int running() { return platform_timer_active(shell_state.main_window, MAIN_TIMER_ID); }
  // Ticks while the timer runs, at most limit times: how many ticks it ran for.
  static int ticks_until_stopped(int limit = 50) {
    int ticks = 0;
    while (running() && ticks < limit) {
      tick();
      ticks++;
    }
    return ticks;
  }
};

void command(int id) {
  on_command(shell_state.main_window, WM_COMMAND, static_cast<wparam>(id), 0);
}

void connect_dialog_ok(const char16_t* server) {
  headless_set_dialog_script([server](window_handle d, int) {
    dialog_type_text(d, 1255, server);
    dialog_click(d, IDOK);
  });
  open_connect_dialog();
}

void double_tap() {
  session_active = 1;
  double_tap_input(nullptr, WM_LBUTTONDBLCLK, 1, 0);
  session_active = 0;
}

// Each way a duty is given work starts the timer; the tick that does the last of that
// work stops it. Ways that give no duty work leave it stopped.
TEST_F(main_timer_test, WhatGivesADutyWorkStartsTheTimerUntilTheWorkIsDone) {
  struct row {
    const char* what;
    void (*arm)();
    int ticks;      // ticks the timer runs for; 0: it never starts
    int (*done)();  // the duty's work is done
  } rows[] = {
      {"Disconnect... confirmed", [] { command(CMD_DISCONNECT); }, 1,
       [] { return shell_state.user_disconnected; }},
      {"Disconnect... cancelled",
       [] {
         headless_set_message_box_answer(IDCANCEL);
         command(CMD_DISCONNECT);
       },
       0, [] { return int{!shell_state.user_disconnected}; }},
      {"connect dialog OK naming no server", [] { connect_dialog_ok(u"  "); }, 1,
       [] { return int{session_ends.ended && !shell_state.connect_check_due}; }},
      {"a double tap shows the wait cursor for 8 ticks",
       [] {
         settings.showwait = 1;
         double_tap();
       },
       8, [] { return int{!platform_cursor.wait && !shell_state.wait_cursor_on}; }},
      {"a double tap with the wait cursor off",
       [] {
         settings.showwait = 0;
         double_tap();
       },
       0,
       [] { return int{!shell_state.wait_cursor_on}; }},
      {"data while a second double tap held the count at 0",
       [] {
         set_wait_cursor(1);
         shell_state.wait_cursor_on = 1;
         shell_state.wait_cursor_ticks = 0;
         owner_events.received();
       },
       2, [] { return int{!platform_cursor.wait && !shell_state.wait_cursor_on}; }},
      {"data without the wait cursor", [] { owner_events.received(); }, 0,
       [] { return int{!shell_state.wait_cursor_on}; }},
      {"the logon screen of a connection with a password",
       [] {
         settings.password = u"Secret1";
         shell_state.password_typing = PASSWORD_TYPING_ARMED;
         owner_events.logon_screen();
       },
       1, [] { return int{typed == "Secret1\r"}; }},
      {"the logon screen with no typing armed",
       [] {
         settings.password = u"Secret1";
         owner_events.logon_screen();
       },
       0, [] { return int{typed.empty()}; }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    SetUp();
    ASSERT_EQ(running(), 0);
    r.arm();
    EXPECT_EQ(running(), r.ticks > 0);
    EXPECT_EQ(ticks_until_stopped(), r.ticks);
    EXPECT_TRUE(r.done());
    tick();
    EXPECT_EQ(running(), 0) << "a tick with nothing to do does not start it";
  }
}

// Work given while the timer runs does not move its next tick, as setting it again would:
// a stream of arrivals must not hold the wait cursor's count back.
TEST_F(main_timer_test, ArmingARunningTimerKeepsItsRhythm) {
  settings.showwait = 1;
  double_tap();
  ASSERT_EQ(running(), 1);
  int64_t due = platform_next_timer_due();
  // Until the clock has moved on, so that a timer set again would be due later.
  int64_t set_at = due - MAIN_TIMER_PERIOD_MS;
  for (int i = 0; i < 1000 && platform_monotonic_ms() < set_at + 2; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  owner_events.received();
  arm_main_timer();
  EXPECT_EQ(platform_next_timer_due(), due);
}

}  // namespace
