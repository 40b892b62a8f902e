// SPDX-License-Identifier: Apache-2.0
#include "shell/session_owner.h"

#include <algorithm>
#include <string>
#include <openssl/crypto.h>

#include "gfx/view_state.h"
#include "platform/platform.h"
#include "rdp/session.h"
#include "shell/command_line.h"
#include "shell/desktop_size.h"
#include "shell/client_window.h"
#include "shell/known_servers.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/status_text.h"
#include "shell/timer.h"

session_ends_record session_ends;

namespace {

// Centred on the main window (null in tests without one: the backend places it).
void warning_box(const char16_t* text) {
  shell_state.modal_open = 1;
  message_box(shell_state.main_window, text, u"Warning", MB_ICONWARNING);
  shell_state.modal_open = 0;
}

// The next new session waits twice as long as the last, up to the limit.
void schedule_reconnect() {
  int last = session_ends.delay_ms;
  int delay = last <= 0 ? RECONNECT_FIRST_MS : std::min(2 * last, RECONNECT_LIMIT_MS);
  session_ends.delay_ms = delay;
  session_ends.due_ms = session_now_ms() + delay;
  session_ends.reconnecting = 1;
  shell_state.connect_requested = 1;
  shell_state.connect_check_due = 1;
  arm_main_timer();
}

// A reconnection attempt failed: the status lines say why and when the next one comes;
// a box would stop the retries until someone answers it.
void retry_later(const char16_t* reason) {
  session_clear_desktop();
  status_line = 1;
  show_status(reason && reason[0] ? reason : u"Server has closed the session");
  schedule_reconnect();
  show_status(next_attempt_text(session_ends.delay_ms).c_str());
  invalidate_view();
}

void show_ended(const char16_t* warning, const char16_t* reason) {
  if (warning) warning_box(warning);
  else connection_failed_box(reason);
  session_clear_desktop();
  invalidate_view();
  status_line = 1;
}

// A connection that never ran, timed out, or ran without auto reconnect, ends with a
// warning; a running one with auto reconnect asks the timer for a new session, backing off,
// and from then on every attempt that fails is retried so, without a box.
void on_session_ended(session_end why, int was_running, const char16_t* reason) {
  session_ends.ended = 1;
  if (session_logon_sent()) session_ends.delay_ms = session_ends.reconnecting = 0;
  if (why == session_end::refused) {
    session_ends.reconnecting = 0;  // the server was refused: trying it again changes nothing
    invalidate_view();
    status_line = 1;
    connection_ended_for_good(1);
    return;
  }
  if (session_ends.reconnecting && settings.autorecon) {
    retry_later(reason);
    return;
  }
  // A running session's loss names its reason when the session knows one.
  const char16_t* closed_text = reason ? reason : u"Server has closed the session";
  if (why == session_end::timed_out || !was_running || !settings.autorecon) {
    int closed = why == session_end::lost && was_running;
    show_ended(closed ? closed_text : nullptr, reason);
    connection_ended_for_good(!closed);
    return;
  }
  session_clear_desktop();
  status_line = 1;
  show_status(closed_text);
  show_status(u"Starting a new session");
  invalidate_view();
  schedule_reconnect();
}

// Arrivals keep the wait cursor of a tap up a little longer.
void on_received() {
  if (!shell_state.wait_cursor_on) return;
  shell_state.wait_cursor_ticks = 2;
  arm_main_timer();  // a second double tap may have stopped the count at 0
}

// The first desktop save after a connection request makes the timer type the password.
void on_logon_screen() {
  if (shell_state.password_typing != PASSWORD_TYPING_ARMED) return;
  shell_state.password_typing = PASSWORD_TYPING_DUE;
  arm_main_timer();
}

}  // namespace

std::u16string next_attempt_text(int delay_ms) {
  std::string seconds = std::to_string(delay_ms / 1000);
  if (delay_ms < 10000) seconds += "." + std::to_string(delay_ms / 100 % 10);
  return u"Next attempt in " + utf8_to_wide(seconds) + u" s";
}

void connection_failed_box(const char16_t* reason) {
  std::u16string text = u"Could not create a connection";
  if (reason && reason[0]) text += std::u16string(u"\n") + reason;
  warning_box(text.c_str());
}

void forget_ended_sessions() {
  int end_run = session_ends.end_run;
  session_ends = {};
  session_ends.end_run = end_run;
}

void connection_ended_for_good(int failed) {
  if (session_ends.end_run) post_quit_message(failed ? EXIT_NO_SESSION : 0);
}

void install_session_events() {
  owner_events.status = show_status;
  owner_events.warning = warning_box;
  owner_events.ended = on_session_ended;
  owner_events.desktop_cleared = nullptr;
  owner_events.received = on_received;
  owner_events.logon_screen = on_logon_screen;
  owner_events.activated = expedite_first_update;
  owner_events.server_key = trust_server_key;
}

namespace {

// The size asked for: --size, else the setting (one that names no size asks for the
// default); "window" takes the view area, which a run without a screen does not have.
void ask_for_desktop_size() {
  desktop_size_choice choice;
  std::string text = command_line.size.empty() ? wide_to_utf8(settings.desktop_size) : command_line.size;
  if (!parse_desktop_size(text, &choice)) choice = desktop_size_choice();
  int screen_width = 0, screen_height = 0;
  int has_screen = screen_size(&screen_width, &screen_height) != 0;
  asked_desktop_size(choice, has_screen ? view_state.view_width : 0, has_screen ? view_state.view_height : 0,
                     &session_opts.desktop_width, &session_opts.desktop_height);
}

}  // namespace

void fill_session_options() {
  session_opts.user = settings.userid;
  // The session's copy of the password is only for auto logon; an earlier attempt's unsent
  // copy is wiped first.
  OPENSSL_cleanse(session_opts.password.data(), session_opts.password.size() * sizeof(char16_t));
  session_opts.password.clear();
  if (settings.autologon) session_opts.password = settings.password;
  session_opts.allow_40bit = settings.allow_40bit != 0;
  session_opts.autologon = settings.autologon != 0;
  session_opts.server_keyboard = command_line.keyboard >= 0 ? command_line.keyboard : server_keyboard;
  session_opts.type_text = command_line.type_text;
  session_opts.connect_timeout_s = settings.connect_timeout;
  session_opts.depth = command_line.depth ? command_line.depth : settings.depth;
  ask_for_desktop_size();
}
