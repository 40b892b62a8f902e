// Timer duties across a connection: the password is typed once, at the first tick after
// the server's first desktop save; "Disconnect..." without a session still clears.
#include <gtest/gtest.h>

#include <string>

#include "gfx/surface.h"
#include "net/net_worker.h"
#include "rdp/session.h"
#include "platform/platform.h"
#include "shell/session_owner.h"
#include "shell/client_window.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/timer.h"

namespace {

std::string typed;
void capture(uint8_t c) { typed += static_cast<char>(c); }
void tick() { on_timer(nullptr, WM_TIMER, MAIN_TIMER_ID, 0); }

struct timer_duties : testing::Test {
  void SetUp() override {
    platform_use_backend(headless_backend());
    create_surfaces();
    shell_state = {};
    settings = {};
    connection_reset();  // the session turns a desktop save into the logon-screen event
    install_session_events();
    session_active = 0;
    net_state.active = 0;
    net_state.socket = -1;
    typed.clear();
    password_char_sink = capture;
    install_view_hooks();  // the desktop saves reach the password typing
  }
};

TEST_F(timer_duties, PasswordFollowsTheFirstDesktopSaveOfEachConnection) {
  settings.password = u"Secret1";
  for (int connection = 0; connection < 2; connection++) {
    typed.clear();
    shell_state.password_typing = PASSWORD_TYPING_ARMED;  // armed by the connection request
    tick();
    EXPECT_EQ(typed, "") << "nothing before the server saved an area";
    save_desktop(0, 0, 0, 8, 8);
    EXPECT_EQ(typed, "");
    tick();
    EXPECT_EQ(typed, "Secret1\r");
    save_desktop(0, 0, 0, 8, 8);
    tick();
    EXPECT_EQ(typed, "Secret1\r") << "once per connection";
  }
}

TEST_F(timer_duties, DisconnectWithoutASessionClearsAndMarksTheUser) {
  back_buffer.pixels[1234] = 0x00FFFFFF;
  shell_state.disconnect_requested = 1;
  tick();
  EXPECT_EQ(back_buffer.pixels[1234], 0u);
  EXPECT_EQ(shell_state.user_disconnected, 1);
  EXPECT_EQ(shell_state.disconnect_requested, 0);
  EXPECT_EQ(session_active, 0);
  EXPECT_EQ(connecting, 0);
}

}  // namespace
