// SPDX-License-Identifier: Apache-2.0
// The connect dialog (108): server with its history of 15, user name, password and the
// two auto check boxes. OK stores what was typed and asks the timer for an attempt.
#include "shell/connect_dialog.h"

#include <utility>

#include "gfx/view_state.h"
#include "rdp/session.h"
#include "platform/dialog.h"
#include "shell/server_host_text.h"
#include "shell/session_owner.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "res/resource_ids.h"
#include "shell/status_text.h"
#include "shell/timer.h"

namespace {

constexpr int USER_TEXT_CHARS = 39;

window_handle open_dialog = nullptr;  // the connect dialog while it is open

// What the user name and password fields were last filled with, and for which server: a
// field still holding it follows the server field, so one server's password never stays
// in place for another; what the user typed stays.
struct logon_fields_record {
  std::u16string server, user, password;
};
logon_fields_record filled;

std::u16string item_text(window_handle dialog, int id, size_t limit) {
  return get_dialog_item_text(dialog, id).substr(0, limit);
}

void fill_logon_fields(window_handle dialog, const std::u16string& server,
                       const std::u16string& user, const std::u16string& password) {
  if (get_dialog_item_text(dialog, ID_USER_NAME) == filled.user)
    set_dialog_item_text(dialog, ID_USER_NAME, user);
  if (get_dialog_item_text(dialog, ID_PASSWORD) == filled.password)
    set_dialog_item_text(dialog, ID_PASSWORD, password);
  filled = {server, user, password};
}

// The server field changed (typed or picked): the fields show that server's own values,
// empty for a server not in the history.
void follow_server(window_handle dialog) {
  std::u16string server = item_text(dialog, ID_SERVER, HISTORY_ENTRY_CHARS);
  int now = history_find(server), before = history_find(filled.server);
  if (now == before && (now >= 0 || server == filled.server)) return;
  if (now < 0) fill_logon_fields(dialog, server, u"", u"");
  else fill_logon_fields(dialog, server, settings.history_user[now],
                         settings.history_password[now]);
}

void init_connect_dialog(window_handle dialog) {
  open_dialog = dialog;
  centre_dialog(dialog);
  // The server field has no limit of its own: a longer text (pasted, say) would be cut by
  // it without a word, and OK refuses what does not fit a history entry instead.
  set_dialog_item_limit(dialog, ID_USER_NAME, USER_TEXT_CHARS);
  set_dialog_item_limit(dialog, ID_PASSWORD, USER_TEXT_CHARS);
  filled = {settings.host, settings.userid, settings.password};
  set_dialog_item_text(dialog, ID_SERVER, settings.host);
  set_dialog_item_text(dialog, ID_USER_NAME, settings.userid);
  set_dialog_item_text(dialog, ID_PASSWORD, settings.password);
  check_dialog_button(dialog, ID_AUTO_CONNECT, settings.auto_connect != 0);
  check_dialog_button(dialog, ID_AUTO_RECONNECT, settings.autorecon != 0);
  for (const std::u16string& entry : settings.history)
    if (!entry.empty()) combo_add_string(dialog, ID_SERVER, entry);
  combo_show_dropdown(dialog, ID_SERVER, 1);
  // The user may type at once: the keys go to the server field and replace its old text.
  set_dialog_focus(dialog, ID_SERVER);
  select_dialog_item_text(dialog, ID_SERVER, 0, -1);
}

// An empty server is taken: the attempt then says that no server was named. Anything else
// that names no server exactly as typed keeps the dialog open for the user to mend it.
void confirm(window_handle dialog) {
  std::u16string server = trimmed_host_text(get_dialog_item_text(dialog, ID_SERVER));
  std::u16string problem = server.empty() ? u"" : host_text_problem(server);
  if (!problem.empty()) {
    message_box(dialog, problem, u"Warning", MB_ICONWARNING);
    return;
  }
  follow_server(dialog);  // in case the field changed without telling
  use_server(server);
  settings.userid = item_text(dialog, ID_USER_NAME, USER_TEXT_CHARS);
  settings.password = item_text(dialog, ID_PASSWORD, USER_TEXT_CHARS);
  keep_logon_with_server();
  if (!settings.password.empty()) hold_secrets();
  filled = {};
  forget_ended_sessions();  // the user's own request: a reconnect that waits is over
  shell_state.connect_requested = 1;
  shell_state.connect_check_due = 1;
  arm_main_timer();
  invalidate_view();
  end_dialog(dialog, IDOK);
}

void clear_history(window_handle dialog) {
  for (int i = 0; i < HISTORY_ENTRIES; i++) {
    settings.history[i].clear();
    settings.history_user[i].clear();
    settings.history_password[i].clear();
  }
  combo_reset_content(dialog, ID_SERVER);
  shell_state.modal_open = 1;
  message_box(dialog, u"Server history has been cleared", u"Info", MB_OK);
  shell_state.modal_open = 0;
}

// The check boxes act at once: a later Cancel keeps what was clicked.
void toggle(window_handle dialog, int id, int* setting) {
  *setting = !*setting;
  check_dialog_button(dialog, id, *setting);
}

lresult on_connect_command(window_handle dialog, wparam w) {
  int id = static_cast<int>(w & 0xFFFF);
  int code = static_cast<int>((w >> 16) & 0xFFFF);
  int clicked = code == BN_CLICKED;
  int server_changed = id == ID_SERVER && (code == CBN_EDITCHANGE || code == CBN_SELCHANGE);
  if (id == IDOK) confirm(dialog);
  else if (id == ID_SERVER && code == CBN_DBLCLK) confirm(dialog);  // a double tap on an entry
  else if (server_changed) follow_server(dialog);
  else if (id == IDCANCEL) end_dialog(dialog, IDCANCEL);
  else if (id == ID_AUTO_CONNECT && clicked) toggle(dialog, id, &settings.auto_connect);
  else if (id == ID_AUTO_RECONNECT && clicked) toggle(dialog, id, &settings.autorecon);
  else if (id == ID_CLEAR_HISTORY && clicked) clear_history(dialog);
  else return 0;
  return 1;
}

// Every message restarts the status text, so the next attempt's lines begin at the top.
lresult connect_procedure(window_handle dialog, uint32_t message, wparam w, lparam) {
  status_line = 1;
  if (message == WM_INITDIALOG) {
    init_connect_dialog(dialog);
    return 1;
  }
  if (message == WM_COMMAND) return on_connect_command(dialog, w);
  return 0;
}

}  // namespace

void history_add(const std::u16string& host) {
  if (host.empty()) return;  // an empty server is never listed: nothing to remember
  int from = history_find(host);
  if (from < 0) {  // a new server: the oldest entry makes room
    from = HISTORY_ENTRIES - 1;
    settings.history[from] = host.substr(0, HISTORY_ENTRY_CHARS);
    settings.history_user[from].clear();
    settings.history_password[from].clear();
  }
  // The entry keeps the spelling it was first used with, and its own logon.
  for (int i = from; i > 0; i--) {
    std::swap(settings.history[i], settings.history[i - 1]);
    std::swap(settings.history_user[i], settings.history_user[i - 1]);
    std::swap(settings.history_password[i], settings.history_password[i - 1]);
  }
}

void use_server(const std::u16string& host) {
  keep_logon_with_server();
  settings.host = host;
  history_add(host);
  int now = history_find(host);
  settings.userid = now >= 0 ? settings.history_user[now] : u"";
  settings.password = now >= 0 ? settings.history_password[now] : u"";
}

void centre_dialog(window_handle dialog) {
  rect d = window_rect(dialog);
  int width = d.right - d.left, height = d.bottom - d.top;
  if (width <= 0 || height <= 0) return;
  rect parent = client_rect(shell_state.main_window);
  int x = (parent.right - parent.left - width) / 2;
  int y = (parent.bottom - parent.top - height) / 2;
  set_window_position(dialog, x < 0 ? 0 : x, y < 0 ? 0 : y, width, height);
}

void open_connect_dialog() {
  dialog_box(DIALOG_CONNECT, shell_state.main_window, connect_procedure, 0);
  open_dialog = nullptr;
}

int request_connection(const std::u16string& host, const std::u16string& user) {
  if (open_dialog) {
    if (!host.empty()) set_dialog_item_text(open_dialog, ID_SERVER, host);
    follow_server(open_dialog);
    if (!user.empty()) set_dialog_item_text(open_dialog, ID_USER_NAME, user.substr(0, USER_TEXT_CHARS));
    set_foreground_window(open_dialog);
    return 1;
  }
  if (host.empty() && user.empty()) return 1;
  if (shell_state.modal_open || shell_state.connect_requested || session_connection_open() ||
      session_connecting())
    return 0;
  if (!host.empty()) use_server(host);  // with its own user name and password
  if (!user.empty()) settings.userid = user.substr(0, USER_TEXT_CHARS);
  if (host.empty()) return 1;
  forget_ended_sessions();  // the user's own request: a reconnect that waits is over
  shell_state.connect_requested = 1;
  shell_state.connect_check_due = 1;
  arm_main_timer();
  return 1;
}
