// The main window's timer duties: their order, the connection trigger and the password.
#include <gtest/gtest.h>

#include <string>

#include "gfx/surface.h"
#include "gfx/view_state.h"
#include "net/net_worker.h"
#include "rdp/session.h"
#include "platform/backend.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/status_text.h"
#include "shell/timer.h"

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

TEST_F(timer_test, LongHostIsCutAtFiftyNineBytes) {
  settings.host = std::u16string(70, u'h');
  shell_state.connect_check_due = 1;
  shell_state.connect_requested = 1;
  tick();
  EXPECT_EQ(std::string(net_state.server_host), std::string(59, 'h'));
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

}  // namespace
