// SPDX-License-Identifier: Apache-2.0
#include "shell/timer.h"

#include <string>

#include "gfx/surface.h"
#include "gfx/view_state.h"
#include "rdp/session.h"
#include "shell/client_window.h"
#include "shell/known_servers.h"
#include "shell/key_input.h"
#include "shell/network.h"
#include "shell/server_host_text.h"
#include "shell/session_owner.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/status_text.h"

namespace {

// The stored password is typed as if on the keyboard, through the character input.
void type_into_session(uint8_t c) { char_input(nullptr, WM_CHAR, c, 1); }

}  // namespace

void (*password_char_sink)(uint8_t c) = type_into_session;

namespace {

constexpr int PASSWORD_TEXT_SIZE = 40;
constexpr uint8_t CARRIAGE_RETURN = 13;

// The ANSI form of text cut to what fits size bytes with the terminator (one byte per
// UTF-16 unit in the ANSI code page; a pair cut in half is dropped).
void ansi_prefix(const std::u16string& text, char* out, int size) {
  std::u16string cut = text.substr(0, static_cast<size_t>(size - 1));
  if (!cut.empty() && cut.back() >= 0xD800 && cut.back() < 0xDC00) cut.pop_back();
  if (!wide_to_ansi(cut.c_str(), out, size)) out[0] = 0;
}

// Each duty runs only when it has work; the same test keeps the timer running for it.
int disconnect_pending() { return shell_state.disconnect_requested; }
int wait_cursor_pending() { return shell_state.wait_cursor_on && shell_state.wait_cursor_ticks > 0; }
int connection_pending() { return shell_state.connect_check_due; }
int password_pending() { return shell_state.password_typing == PASSWORD_TYPING_DUE; }

// The user's disconnect also ends an attempt in any phase and a reconnect that waits.
void disconnect_duty() {
  shell_state.disconnect_requested = 0;
  session_disconnect();
  if (session_ends.due_ms) shell_state.connect_requested = shell_state.connect_check_due = 0;
  forget_ended_sessions();
  shell_state.user_disconnected = 1;
  invalidate_view();
}

void timeout_duty() { session_check_timeout(); }

void wait_cursor_duty() {
  if (--shell_state.wait_cursor_ticks > 0) return;
  shell_state.wait_cursor_on = 0;
  set_wait_cursor(0);
}

// A reconnect waits for its back-off with the request kept; anything else starts at once.
void connection_duty() {
  if (!settings.auto_connect && !shell_state.connect_requested) {
    shell_state.connect_check_due = 0;
    return;
  }
  if (session_ends.due_ms && session_now_ms() < session_ends.due_ms) return;
  shell_state.connect_check_due = 0;
  shell_state.connect_requested = 0;
  session_ends.due_ms = 0;
  char host[HOST_TEXT_SIZE];
  session_ends.ended = !server_host_text(settings.host, host);
  if (session_ends.ended) {
    connection_failed_box(host_text_problem(settings.host).c_str());
    connection_ended_for_good(1);
    invalidate_view();
    return;
  }
  // From the start picture (or an earlier view) to the desktop image, from its corner.
  view_state.scroll_x = 0;
  view_state.scroll_y = 0;
  invalidate_view();
  show_status(u"Connect request");
  show_status(u"Please wait on network");
  server_key_attempt_begins();
  begin_connection_attempt(host);
}

// A password that is empty or starts with a blank or a control character is not typed.
void password_duty() {
  shell_state.password_typing = PASSWORD_TYPING_IDLE;
  if (settings.password.empty() || settings.password[0] <= u' ' || !password_char_sink) return;
  char password[PASSWORD_TEXT_SIZE];
  ansi_prefix(settings.password, password, PASSWORD_TEXT_SIZE);
  for (const char* c = password; *c; c++) password_char_sink(static_cast<uint8_t>(*c));
  password_char_sink(CARRIAGE_RETURN);
}

struct timer_duty {
  int (*pending)();
  void (*run)();
};

// The fixed order of a tick; each duty sees what the ones before it left.
constexpr timer_duty TIMER_DUTIES[] = {
    {disconnect_pending, disconnect_duty},   {session_timeout_pending, timeout_duty},
    {wait_cursor_pending, wait_cursor_duty}, {connection_pending, connection_duty},
    {password_pending, password_duty},
};

}  // namespace

int main_timer_needed() {
  for (const timer_duty& d : TIMER_DUTIES)
    if (d.pending()) return 1;
  return 0;
}

void arm_main_timer() {
  window_handle window = shell_state.main_window;
  if (!window || platform_timer_active(window, MAIN_TIMER_ID) || !main_timer_needed()) return;
  set_timer(window, MAIN_TIMER_ID, MAIN_TIMER_PERIOD_MS);
}

// A duty may open a message box whose loop ticks on and stops the timer there; what this
// tick leaves decides once it is through.
lresult on_timer(window_handle, uint32_t, wparam, lparam) {
  for (const timer_duty& d : TIMER_DUTIES)
    if (d.pending()) d.run();
  if (main_timer_needed()) arm_main_timer();
  else if (shell_state.main_window) kill_timer(shell_state.main_window, MAIN_TIMER_ID);
  return 0;
}

void open_connection_ahead(const std::u16string& host_text) {
  char host[HOST_TEXT_SIZE];
  if (server_host_text(host_text, host)) session_open_ahead(host);
}
