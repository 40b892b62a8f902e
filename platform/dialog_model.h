// SPDX-License-Identifier: Apache-2.0
// Between the dialog, menu and menu bar models (platform/dialog.cpp, menu.cpp,
// menu_bar.cpp) and the backends that show them. The models are the truth; a backend
// renders them and reports what the user did through the model's operations
// (dialog_user_*), so the headless and FLTK paths run the same code. UI thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/dialog.h"

struct control_model {
  int id = -1;
  control_kind kind = CONTROL_STATIC;
  std::u16string text;  // for a combo box: its edit field
  uint32_t style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  int checked = 0;
  std::vector<std::u16string> items;
  int selection = -1;
  int dropped = 0;  // combo box: its list open under the field
  int sel_start = 0, sel_end = 0;  // edit or combo field: the selected characters
  scroll_info scroll;
  int limit = 0;  // edit: characters a user may type, 0 = no limit
  void* native = nullptr;
};

struct dialog_model {
  window_record record;  // the dialog's window; user_data points back here
  const dialog_template* tpl = nullptr;
  dialog_procedure procedure = nullptr;
  window_handle owner = nullptr;
  std::vector<control_model> controls;
  int focus = -1;  // id of the control with the keyboard focus
  int ended = 0;
  int result = 0;
  const char16_t* sheet_caption = nullptr;  // set for a property sheet's page
  void* native = nullptr;
};

// The model behind a dialog window (null for any other window) and a control of it.
dialog_model* dialog_of(window_handle dialog);
control_model* dialog_control(dialog_model* dialog, int id);

// Dialog units to pixels.
int dialog_x_pixels(int units);
int dialog_y_pixels(int units);

// What the user did, as the backend saw it: the model changes and the procedure hears of it.
void dialog_user_click(dialog_model* dialog, int id);
void dialog_user_ok(dialog_model* dialog);      // OK in the caption or Enter
void dialog_user_cancel(dialog_model* dialog);  // close button or Escape
// Text typed into an edit or combo field; the selection keeps within the new text.
void dialog_user_text(dialog_model* dialog, control_model* control, const std::u16string& text);
// The selection of a text as the backend's widget shows it, given before the edited text.
void dialog_user_text_selection(control_model* control, int start, int end);
void dialog_user_select(dialog_model* dialog, control_model* control, int index);
void dialog_user_double_click(dialog_model* dialog, control_model* control, int index);
void dialog_user_focus(dialog_model* dialog, int id);  // the widget of control id took the keys
void dialog_user_dropdown(dialog_model* dialog, control_model* control, int show);
void dialog_user_scroll(dialog_model* dialog, control_model* control, int code, int track);

struct menu_item_model {
  uint32_t flags = MF_STRING;
  uintptr_t id = 0;
  std::u16string text;
};
struct menu_record {
  std::vector<menu_item_model> items;
};

struct bar_button_model {
  int image = -2;
  int command = 0;
  uint8_t style = TBSTYLE_BUTTON;
  int checked = 0;
  uintptr_t data = 0;  // the File popup for the drop-down button
  int drop_down = 0;
  std::u16string label;
  std::u16string tooltip;
};
struct menu_bar_model {
  window_record record;  // user_data points back here
  window_handle owner = nullptr;
  std::vector<bar_button_model> buttons;
  image_strip strip{0, 0, nullptr};
  int image_count = 0;
  std::unique_ptr<menu_record> file_menu;  // kept with the bar: its handle is button 0's data
  void* native = nullptr;
};

menu_bar_model* menu_bar_of(window_handle bar);
// A tap on button `index` as the backend saw it (a check button toggles first).
void menu_bar_user_tap(menu_bar_model* bar, size_t index);
// An item of a popup was chosen: WM_COMMAND posted to the owner when it is an item of menu.
void menu_user_choice(menu_handle menu, uintptr_t id, window_handle owner);

// What a backend does for dialogs and menus. Null members do nothing.
struct dialog_backend {
  // Shows the dialog (after WM_INITDIALOG) and runs until dialog->ended; must end it
  // (IDCANCEL) when the loop stops for another reason.
  void (*run)(dialog_model* dialog);
  void (*control_changed)(dialog_model* dialog, control_model* control);
  // 1 with *path set on a pick that fits capacity (terminator included), 0 otherwise.
  int (*open_file)(window_handle owner, std::u16string* path, size_t capacity,
                   const std::vector<std::pair<std::u16string, std::u16string>>& filters);
  // Shows the popup; returns the chosen id or 0.
  uintptr_t (*track_popup)(menu_handle menu, int x, int y, window_handle owner);
  int (*menu_bar_created)(menu_bar_model* bar);  // 0: no bar
  // Shows the popup at the bar's button `index`; returns the chosen id or 0.
  uintptr_t (*menu_bar_popup)(menu_bar_model* bar, size_t index, menu_handle menu);
  void (*menu_bar_changed)(menu_bar_model* bar);  // buttons, images or check states
  void (*menu_bar_destroyed)(menu_bar_model* bar);
};

extern const dialog_backend headless_dialogs;
// The dialogs of the backend in use; the headless ones when it has none.
const dialog_backend* current_dialog_backend();
