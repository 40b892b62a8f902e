// SPDX-License-Identifier: Apache-2.0
// The property sheet "Properties" with its one page "Other" (dialog 1051): start picture,
// wait cursor, mouse move events and the server keyboard.
#include <iterator>

#include "platform/dialog.h"
#include "res/resource_ids.h"
#include "shell/connect_dialog.h"
#include "shell/main_window.h"
#include "shell/session_owner.h"
#include "shell/settings.h"
#include "shell/shell_state.h"

namespace {

constexpr size_t PICTURE_PATH_CHARS = 249;
constexpr size_t FILE_BUFFER_CHARS = 254;

// In the order of server_keyboard's values.
constexpr const char16_t* keyboard_names[] = {u"US International", u"English (US)", u"Danish"};

void init_other_page(window_handle page) {
  set_dialog_item_limit(page, ID_PICTURE_PATH, static_cast<int>(PICTURE_PATH_CHARS));
  set_dialog_item_text(page, ID_PICTURE_PATH, settings.startimage);
  check_dialog_button(page, ID_SHOW_WAIT, settings.showwait != 0);
  check_dialog_button(page, ID_MOUSE_MOVE, settings.mousemove != 0);
  for (const char16_t* name : keyboard_names) list_add_string(page, ID_SERVER_KEYBOARD, name);
  list_set_selection(page, ID_SERVER_KEYBOARD, server_keyboard);
}

// The current path is the proposed name, and a pick lands in startimage at once.
void browse(window_handle page) {
  if (!get_open_file_name(page, &settings.startimage, FILE_BUFFER_CHARS,
                          {{u"gif", u"*.gif"}, {u"jpg", u"*.jpg"}, {u"All files", u"*.*"}}))
    return;
  set_dialog_item_text(page, ID_PICTURE_PATH, settings.startimage);
}

void toggle(window_handle page, int id, int* setting) {
  *setting = !*setting;
  check_dialog_button(page, id, *setting);
}

// Leaving the page (OK included) stores the path and the keyboard typed on it.
void leave_other_page(window_handle page) {
  settings.startimage = get_dialog_item_text(page, ID_PICTURE_PATH).substr(0, PICTURE_PATH_CHARS);
  int keyboard = list_get_selection(page, ID_SERVER_KEYBOARD);
  // Without a selection the keyboard stays: -1 would index no keyboard table.
  if (keyboard >= 0 && keyboard < static_cast<int>(std::size(keyboard_names)))
    server_keyboard = keyboard;
  fill_session_options();
}

lresult other_page_procedure(window_handle page, uint32_t message, wparam w, lparam) {
  int id = static_cast<int>(w & 0xFFFF);
  int clicked = static_cast<int>((w >> 16) & 0xFFFF) == BN_CLICKED;
  if (message == WM_INITDIALOG) init_other_page(page);
  else if (message == WM_NOTIFY && static_cast<int>(static_cast<intptr_t>(w)) == PSN_KILLACTIVE)
    leave_other_page(page);
  else if (message != WM_COMMAND || !clicked) return 0;
  else if (id == ID_SHOW_WAIT) toggle(page, id, &settings.showwait);
  else if (id == ID_MOUSE_MOVE) toggle(page, id, &settings.mousemove);
  else if (id == ID_BROWSE) browse(page);
  else return 0;
  return 1;
}

}  // namespace

void open_properties() {
  property_sheet(u"Properties", shell_state.main_window, DIALOG_OTHER, other_page_procedure,
                 reinterpret_cast<lparam>(shell_state.main_window));
}
