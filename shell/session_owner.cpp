#include "shell/session_owner.h"

#include <openssl/crypto.h>

#include "gfx/view_state.h"
#include "platform/platform.h"
#include "rdp/session.h"
#include "shell/command_line.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/status_text.h"

namespace {

void warning_box(const char16_t* text) {
  shell_state.modal_open = 1;
  message_box(nullptr, text, u"Warning", MB_ICONWARNING);
  shell_state.modal_open = 0;
}

// A connection that never ran, or ran without auto reconnect, ends with a warning; a
// running one with auto reconnect asks the timer for a new session.
void on_session_ended(session_end why, int was_running) {
  if (why == session_end::refused) {
    invalidate_view();
    status_line = 1;
    return;
  }
  if (!was_running || !settings.autorecon) {
    warning_box(was_running ? u"Server has closed the session" : u"Could not create a connection");
    session_clear_desktop();
    invalidate_view();
    status_line = 1;
    return;
  }
  session_clear_desktop();
  status_line = 1;
  show_status(u"Server has closed the session");
  show_status(u"Starting a new session");
  invalidate_view();
  shell_state.connect_requested = 1;
  shell_state.connect_check_due = 1;
}

// Arrivals keep the wait cursor of a tap up a little longer.
void on_received() {
  if (shell_state.wait_cursor_on) shell_state.wait_cursor_ticks = 2;
}

// The first desktop save after a connection request makes the timer type the password.
void on_logon_screen() {
  if (shell_state.password_typing == PASSWORD_TYPING_ARMED) shell_state.password_typing = PASSWORD_TYPING_DUE;
}

}  // namespace

void install_session_events() {
  session_owner.status = show_status;
  session_owner.warning = warning_box;
  session_owner.ended = on_session_ended;
  session_owner.desktop_cleared = nullptr;
  session_owner.received = on_received;
  session_owner.logon_screen = on_logon_screen;
}

void fill_session_options() {
  session_opts.user = settings.userid;
  // The session's copy of the password is only for auto logon; an earlier attempt's unsent
  // copy is wiped first.
  OPENSSL_cleanse(session_opts.password.data(), session_opts.password.size() * sizeof(char16_t));
  session_opts.password.clear();
  if (settings.autologon) session_opts.password = settings.password;
  session_opts.allow_40bit = settings.allow_40bit != 0;
  session_opts.autologon = settings.autologon != 0;
  session_opts.auto_reconnect = settings.autorecon;
  session_opts.server_keyboard = command_line.keyboard >= 0 ? command_line.keyboard : server_keyboard;
  session_opts.type_text = command_line.type_text;
  session_opts.mouse_move = settings.mousemove;
}
