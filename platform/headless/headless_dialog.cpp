// SPDX-License-Identifier: Apache-2.0
// Dialogs and menus without a display: a script (set by the test or automation) plays the
// user; file dialogs and popup menus answer as scripted. Nothing is shown.
#include "platform/dialog_model.h"

namespace {

struct headless_dialog_record {
  dialog_script script;
  std::u16string open_file_answer;
  uintptr_t popup_choice = 0;
};

headless_dialog_record headless_dialog;

void run(dialog_model* dialog) {
  // Keeps the script alive while it runs: it may set a new one for a nested dialog.
  dialog_script script = headless_dialog.script;
  if (script) script(&dialog->record, dialog->tpl->id);
  // The core ends a dialog that is still open afterwards with IDCANCEL.
}

int open_file(window_handle, std::u16string* path, size_t,
              const std::vector<std::pair<std::u16string, std::u16string>>&) {
  if (headless_dialog.open_file_answer.empty()) return 0;
  *path = headless_dialog.open_file_answer;
  return 1;
}

uintptr_t track_popup(menu_handle, int, int, window_handle) { return headless_dialog.popup_choice; }

}  // namespace

const dialog_backend headless_dialogs = {
    run,
    nullptr,  // control_changed: the model is all there is
    open_file,
    track_popup,
    nullptr,  // menu_bar_created
    nullptr,  // menu_bar_popup: the bar is not shown, the popup takes the scripted choice
    nullptr,  // menu_bar_changed
    nullptr,  // menu_bar_destroyed
};

void headless_set_dialog_script(dialog_script script) { headless_dialog.script = std::move(script); }
void headless_set_open_file_answer(const std::u16string& path) {
  headless_dialog.open_file_answer = path;
}
void headless_set_popup_choice(uintptr_t id) { headless_dialog.popup_choice = id; }

void headless_dialog_wait(window_handle window, unsigned ms) {
  dialog_model* dialog = dialog_of(window);
  if (!dialog) return;
  platform_backend* b = platform_current_backend();
  int64_t until = platform_monotonic_ms() + ms;
  for (;;) {
    b->run_once(0);  // what is due now: posted messages, timers, paints
    if (dialog->ended || platform_quit_pending() || platform_monotonic_ms() >= until) return;
    int64_t next = platform_next_deadline();
    platform_wait_for_post(next >= 0 && next < until ? next : until);
  }
}
