// SPDX-License-Identifier: Apache-2.0
// Timer duties across a connection: the password is typed once, at the first tick after
// the server's first desktop save; "Disconnect..." without a session still clears; the
// timer runs through a reconnect's back-off and an attempt, and stops once they are over.
#include <gtest/gtest.h>

#include <string>

#include "gfx/surface.h"
#include "net/net_worker.h"
#include "rdp/session.h"
#include "rdp/share.h"
#include "platform/platform.h"
#include "shell/session_owner.h"
#include "shell/client_window.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/start_picture.h"
#include "shell/timer.h"

namespace {

int64_t fake_now = 0;
int64_t fake_clock() { return fake_now; }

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
    install_view_hooks();
    session_ends = {};
    fake_now = 500000;
    owner_events.now_ms = fake_clock;
  }
  void TearDown() override {
    net_close_if_active();
    net_state.socket = -1;
  }
  // The session tells the shell that a connection which reached phase is gone.
  void lose(int phase) {
    conn_phase = phase;
    owner_events.ended(session_end::lost, 1, nullptr);
  }
};

// A running session of a new attempt, for the desktop saves below.
void running_attempt() {
  connection_reset();
  conn_phase = PHASE_RUNNING;
  connection.running_since_ms = session_now_ms();
  shell_state.password_typing = PASSWORD_TYPING_ARMED;  // armed by the connection request
}

TEST_F(timer_duties, PasswordFollowsTheFirstDesktopSaveOfEachConnection) {
  settings.password = u"Secret1";
  for (int connection = 0; connection < 2; connection++) {
    running_attempt();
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

// The password goes only to a logon screen: a save long after the session began (a menu of
// a desktop already logged on) or before the session runs types nothing.
TEST_F(timer_duties, PasswordIsTypedOnlyWhileTheLogonScreenCanBeUp) {
  settings.password = u"Secret1";
  typed.clear();
  running_attempt();
  fake_now += LOGON_SCREEN_WINDOW_MS + 1;
  save_desktop(0, 0, 0, 8, 8);
  tick();
  EXPECT_EQ(typed, "") << "after the window";
  running_attempt();
  conn_phase = PHASE_IO_CHANNEL;
  save_desktop(0, 0, 0, 8, 8);
  tick();
  EXPECT_EQ(typed, "") << "before the session runs";
  running_attempt();
  fake_now += LOGON_SCREEN_WINDOW_MS;
  save_desktop(0, 0, 0, 8, 8);
  tick();
  EXPECT_EQ(typed, "Secret1\r") << "at the window's end";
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

// Losses of connections that never reached the running phase wait longer each time; one
// that ran starts the back-off again.
TEST_F(timer_duties, ReconnectsBackOffFromATenthOfASecondToHalfAMinute) {
  settings.autorecon = 1;
  struct { int phase, delay_ms; } losses[] = {
      {1, 200},   {1, 400},    {2, 800},    {1, 1600},   {4, 3200},  {1, 6400},
      {1, 12800}, {1, 25600},  {1, 30000},  {1, 30000},  {6, 200},   {1, 400},
  };
  for (auto& l : losses) {
    lose(l.phase);
    EXPECT_EQ(session_ends.delay_ms, l.delay_ms) << "phase " << l.phase;
    EXPECT_EQ(session_ends.due_ms, fake_now + l.delay_ms);
    EXPECT_EQ(shell_state.connect_requested, 1);
    EXPECT_EQ(shell_state.connect_check_due, 1);
  }
}

TEST_F(timer_duties, AReconnectStartsWhenItsWaitIsOverUnlessTheUserDisconnects) {
  for (int user_disconnects : {0, 1}) {
    SCOPED_TRACE(user_disconnects);
    SetUp();
    settings.autorecon = 1;
    settings.host = u"127.0.0.1:1";
    lose(1);
    lose(1);  // waits 0.4 s
    fake_now += 399;
    tick();
    EXPECT_EQ(net_state.active, 0) << "still waiting";
    EXPECT_EQ(shell_state.connect_check_due, 1);
    EXPECT_EQ(start_picture_due(), 0) << "the status lines stay while a reconnect waits";
    if (user_disconnects) shell_state.disconnect_requested = 1;
    fake_now += 1;
    tick();
    EXPECT_EQ(net_state.active, 1 - user_disconnects);
    EXPECT_EQ(connecting, 1 - user_disconnects);
    fake_now += 1000;
    tick();
    EXPECT_EQ(shell_state.connect_requested, 0);
    EXPECT_EQ(shell_state.connect_check_due, 0);
    EXPECT_EQ(net_state.active, 1 - user_disconnects) << "no attempt after the disconnect";
    TearDown();
  }
}

// With auto connect on, the start picture comes back once a session has ended, unless a
// new attempt is due.
TEST_F(timer_duties, StartPictureReturnsAfterASessionEndsWithAutoConnect) {
  struct { int autorecon, user_disconnects, picture; } cases[] = {
      {0, 0, 1},  // warned "Server has closed the session"; nothing more comes
      {1, 0, 0},  // a reconnect waits: the status lines show
      {1, 1, 1},  // the user ended the waiting reconnect
  };
  for (auto& c : cases) {
    SetUp();
    testing::internal::CaptureStderr();
    settings.auto_connect = 1;
    settings.autorecon = c.autorecon;
    EXPECT_EQ(start_picture_due(), 0) << "no picture before the first session";
    lose(6);
    if (c.user_disconnects) {
      shell_state.disconnect_requested = 1;
      tick();
    }
    EXPECT_EQ(start_picture_due(), c.picture) << c.autorecon << c.user_disconnects;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              c.autorecon ? "" : "orvin-rd: Warning: Server has closed the session\n");
  }
}

// The duties' main window, for the tests that watch its timer start and stop.
window_handle timer_window() {
  static window_handle window = [] {
    register_class({"DutiesProbe", 0, [](window_handle, uint32_t, wparam, lparam) -> lresult {
                      return 0;
                    }});
    return create_window("DutiesProbe", "Orvin RD", nullptr, 0, 0, 480, 640, 0);
  }();
  return window;
}

int timer_set() { return platform_timer_active(timer_window(), MAIN_TIMER_ID); }

struct duties_timer : timer_duties {
  void SetUp() override {
    timer_duties::SetUp();
    shell_state.main_window = timer_window();
    kill_timer(timer_window(), MAIN_TIMER_ID);
    settings.host = u"127.0.0.1:1";
    testing::internal::CaptureStderr();  // the warnings of ended attempts
  }
  void TearDown() override {
    testing::internal::GetCapturedStderr();
    kill_timer(timer_window(), MAIN_TIMER_ID);
    timer_duties::TearDown();
  }
  // A connection requested as the connect dialog does; its first tick starts the attempt.
  static void start_attempt() {
    shell_state.connect_requested = shell_state.connect_check_due = 1;
    arm_main_timer();
    tick();
  }
};

// The back-off is waited out tick by tick; the attempt it starts keeps the timer, and so
// does the retry of an attempt that failed, until the user disconnects.
TEST_F(duties_timer, AReconnectKeepsTheTimerThroughItsWaitAndItsAttempt) {
  settings.autorecon = 1;
  session_active = 1;
  lose(PHASE_RUNNING);
  ASSERT_EQ(session_ends.delay_ms, RECONNECT_FIRST_MS);
  EXPECT_EQ(timer_set(), 1) << "the reconnect starts it";
  for (int waited = 0; waited < RECONNECT_FIRST_MS; waited += 50) {
    tick();
    EXPECT_EQ(timer_set(), 1) << waited << " ms";
    EXPECT_EQ(net_state.active, 0) << waited << " ms";
    fake_now += 50;
  }
  tick();
  EXPECT_EQ(connecting, 1) << "the wait is over";
  tick();
  EXPECT_EQ(timer_set(), 1) << "the attempt's time-out is watched";
  connection_lost();  // the TCP connect failed
  EXPECT_EQ(session_ends.delay_ms, 2 * RECONNECT_FIRST_MS) << "retried, waiting longer";
  tick();
  EXPECT_EQ(timer_set(), 1) << "the retry's wait is watched";
  shell_state.disconnect_requested = 1;
  tick();
  EXPECT_EQ(timer_set(), 0) << "nothing waits after the disconnect";
}

// Every phase of an attempt, phase 6 until the first demand active included, keeps the
// timer; however the attempt ends, the next tick stops it.
TEST_F(duties_timer, AnAttemptKeepsTheTimerUntilTheSessionRunsOrEnds) {
  struct row {
    const char* what;
    void (*end)();
  } rows[] = {
      {"the first demand active", [] { share_state.share_id = 0x103EA; }},
      {"the server closes", [] { connection_lost(); }},
      {"the user disconnects", [] { shell_state.disconnect_requested = 1; }},
      {"the phase times out", [] { fake_now += int64_t{session_opts.connect_timeout_s} * 1000; }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    TearDown();
    SetUp();
    EXPECT_EQ(timer_set(), 0);
    start_attempt();
    ASSERT_EQ(connecting, 1);
    session_active = 1;  // the TCP connection is up
    for (int phase = PHASE_X224_CONFIRM; phase <= PHASE_RUNNING; phase++) {
      conn_phase = phase;
      fake_now += 1000;
      tick();
      EXPECT_EQ(timer_set(), 1) << "phase " << phase;
    }
    r.end();
    tick();
    EXPECT_EQ(timer_set(), 0);
    tick();  // a tick that still comes (one already posted) starts nothing
    EXPECT_EQ(timer_set(), 0);
  }
}

}  // namespace
