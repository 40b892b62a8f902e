// SPDX-License-Identifier: Apache-2.0
// Dialogs, menus and the menu bar of the platform layer. A dialog is a model of controls
// addressed by id (kind, text, check state, items, selection, scroll info); a backend only
// renders the model, so the headless backend lets tests drive a dialog by id exactly as a
// user would. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

// ---- Templates (data the program registers, see set_resource_templates) ---------------
enum control_kind : int {
  CONTROL_STATIC,
  CONTROL_PUSH_BUTTON,
  CONTROL_CHECK_BOX,
  CONTROL_EDIT,
  CONTROL_COMBO_BOX,
  CONTROL_LIST_BOX,
  CONTROL_SCROLL_BAR,
  CONTROL_ICON,
};

// Control styles the dialogs use.
enum : uint32_t {
  ES_PASSWORD = 0x0020,
  ES_CENTER = 0x0001,
  ES_AUTOHSCROLL = 0x0080,
  BS_MULTILINE = 0x2000,
  WS_DISABLED = 0x08000000,
  WS_VSCROLL = 0x00200000,
  SS_NOPREFIX = 0x0080,
  LBS_NOTIFY = 0x0001,
};

struct control_template {
  int id;  // -1 for controls without id
  control_kind kind;
  const char16_t* text;
  int x, y, cx, cy;  // dialog units
  uint32_t style;
};

struct dialog_template {
  int id;
  const char16_t* caption;
  const char16_t* font;
  int font_size;
  int cx, cy;  // dialog units
  int ok_in_caption;  // WS_EX_CAPTIONOKBTN: an OK button in the caption
  const control_template* controls;
  size_t control_count;
};

// ---- Modal dialogs ---------------------------------------------------------------------
// Notification codes and commands.
enum : int { BN_CLICKED = 0, LBN_SELCHANGE = 1, CBN_SELCHANGE = 1, LBN_DBLCLK = 2,
             CBN_DBLCLK = 2, CBN_EDITCHANGE = 5, EN_CHANGE = 0x0300 };
enum : int { PSN_KILLACTIVE = -201, PSN_APPLY = -202 };
enum : int { SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
             SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8 };

// The dialog procedure receives WM_INITDIALOG (lparam = init_param), WM_COMMAND (wparam =
// id | notification << 16), WM_HSCROLL (wparam low word = scroll code, lparam = control id),
// WM_NOTIFY (wparam = notification code such as PSN_KILLACTIVE) and every other message
// sent to the dialog. Returns non-zero when it handled the message.
using dialog_procedure = lresult (*)(window_handle dialog, uint32_t message, wparam w, lparam l);

// Runs the dialog modally (nested loop: timers and posted messages keep running) and
// returns the code given to end_dialog, or -1 when the template is unknown. The dialog's
// window rectangle is its size in pixels (dialog units x 1.5, y 1.625) at (0, 0) of the
// owner until the procedure moves it.
int dialog_box(int template_id, window_handle owner, dialog_procedure procedure, lparam init_param);
void end_dialog(window_handle dialog, int result);
int dialog_template_id(window_handle dialog);

// Controls by id.
void set_dialog_item_text(window_handle dialog, int id, const std::u16string& text);
std::u16string get_dialog_item_text(window_handle dialog, int id);
void set_dialog_item_limit(window_handle dialog, int id, int max_characters);
void check_dialog_button(window_handle dialog, int id, int checked);
int is_dialog_button_checked(window_handle dialog, int id);
void combo_add_string(window_handle dialog, int id, const std::u16string& text);
void combo_reset_content(window_handle dialog, int id);  // also clears the edit field
// Opens (1) or closes (0) the combo box's list. Shown, the list is part of the dialog, under
// the field, and stays open while the user picks from it.
void combo_show_dropdown(window_handle dialog, int id, int show);
std::vector<std::u16string> combo_items(window_handle dialog, int id);
void list_add_string(window_handle dialog, int id, const std::u16string& text);
void list_set_selection(window_handle dialog, int id, int index);
int list_get_selection(window_handle dialog, int id);  // -1 when none

// The control that takes the keys (-1: none chosen) and the selected characters
// [start, end) of an edit's or combo box field's text; end -1 selects to the end. Setting a
// selection does not move the focus.
void set_dialog_focus(window_handle dialog, int id);
int get_dialog_focus(window_handle dialog);
void select_dialog_item_text(window_handle dialog, int id, int start, int end);
void get_dialog_item_text_selection(window_handle dialog, int id, int* start, int* end);

struct scroll_info {
  int min = 0, max = 0, page = 0, pos = 0, track_pos = 0;
};
void set_scroll_info(window_handle dialog, int id, const scroll_info& info);
scroll_info get_scroll_info(window_handle dialog, int id);

rect window_rect(window_handle window);  // position on the screen / owner, and size

// A property sheet with one page: the page's procedure gets WM_INITDIALOG and, when the
// sheet is left with OK, WM_NOTIFY PSN_KILLACTIVE then PSN_APPLY. Returns IDOK or
// IDCANCEL; -1 when the page template is unknown. end_dialog on the page ends the sheet.
int property_sheet(const char16_t* caption, window_handle parent, int page_template_id,
                   dialog_procedure page_procedure, lparam page_param);

// File-open dialog; filters are (name, pattern) pairs. On a pick, *path holds the full path
// and 1 is returned; 0 when cancelled (path unchanged).
int get_open_file_name(window_handle owner, std::u16string* path, size_t capacity,
                       const std::vector<std::pair<std::u16string, std::u16string>>& filters);

// ---- Driving dialogs without a display (headless backend) ----------------------------
// Called when a dialog or property sheet page opens, after WM_INITDIALOG; the script acts
// on it (set texts, click, end). Without a script, or when the script returns with the
// dialog still open, the dialog ends with IDCANCEL. File dialogs take the scripted answer.
using dialog_script = std::function<void(window_handle dialog, int template_id)>;
void headless_set_dialog_script(dialog_script script);
// As a user's click on control id: for check boxes the dialog procedure sets the state
// (plain check boxes); sends WM_COMMAND id | BN_CLICKED << 16. IDOK / IDCANCEL press them.
void dialog_click(window_handle dialog, int id);
void dialog_scroll(window_handle dialog, int id, int code, int track_position);
// A tap on item index of a list or of a combo box's list: selects it (a combo box's field
// takes the item's text, the focus and selects it all); LBN_SELCHANGE / CBN_SELCHANGE.
void dialog_select(window_handle dialog, int id, int index);
// A double tap on the item: as dialog_select, then LBN_DBLCLK / CBN_DBLCLK.
void dialog_double_click(window_handle dialog, int id, int index);
// As a user typing into an edit or the combo box's edit field: the text replaces the
// field's, cut to the field's limit; sends EN_CHANGE / CBN_EDITCHANGE.
void dialog_type_text(window_handle dialog, int id, const std::u16string& text);
// As a user typing on the keyboard: the text replaces the selection of the focused edit or
// combo box field (nothing happens without one), the caret after it; EN_CHANGE /
// CBN_EDITCHANGE.
void dialog_type_keys(window_handle dialog, const std::u16string& text);
// The Enter key: OK.
void dialog_press_enter(window_handle dialog);
// Inside a script: runs the loop (timers, posted messages) for up to ms milliseconds while
// the dialog stays open, as a user who waits; returns at once when the dialog ends.
void headless_dialog_wait(window_handle dialog, unsigned ms);
// The answer of the next file-open dialogs (empty: cancelled).
void headless_set_open_file_answer(const std::u16string& path);

// ---- Menus -----------------------------------------------------------------------------
struct menu_record;
using menu_handle = menu_record*;
enum : uint32_t { MF_STRING = 0x0000, MF_SEPARATOR = 0x0800, MF_CHECKED = 0x0008, MF_UNCHECKED = 0x0000,
                  MF_POPUP = 0x0010 };

menu_handle create_popup_menu();
void append_menu(menu_handle menu, uint32_t flags, uintptr_t id, const char16_t* text);
void destroy_menu(menu_handle menu);
void check_menu_item(menu_handle menu, uintptr_t id, uint32_t flags);
int menu_item_count(menu_handle menu);
// Shows the popup at (x, y) of the screen; the chosen item comes back as WM_COMMAND to the
// owner (posted). Headless: the scripted choice (0 = none).
void track_popup_menu(menu_handle menu, int x, int y, window_handle owner);
void headless_set_popup_choice(uintptr_t id);

// ---- The menu bar ------------------------------------------------------------------------
// Menu bar resource: "File" drop-down of menu resource `menu_id`, then image buttons.
enum : uint8_t { TBSTYLE_BUTTON = 0, TBSTYLE_CHECK = 2 };
struct tool_button {
  int image;        // index into the image strip
  int command;
  uint8_t style;    // TBSTYLE_BUTTON or TBSTYLE_CHECK
  const char16_t* tooltip = nullptr;  // the button's name, shown while the pointer rests on it
};
struct image_strip {
  int width, height;      // the whole strip, e.g. 128 x 16
  const uint32_t* pixels; // 0x00BBGGRR, rows top-down; 0x00FF00FF transparent
};
constexpr int MENU_BAR_HEIGHT = 26;

// Creates the bar at the bottom of main_window with the "File" drop-down (menu resource
// menu_id); null on failure. The File popup is the data word of button 0.
window_handle create_menu_bar(window_handle main_window, int menu_bar_id);
void menu_bar_add_bitmap(window_handle bar, const image_strip& strip, int image_count);
void menu_bar_add_buttons(window_handle bar, const tool_button* buttons, size_t count);
void tb_check_button(window_handle bar, int command, int checked);
int tb_is_checked(window_handle bar, int command);
// Button by index (0 = "File"): its command and data word (the File popup for button 0).
int tb_get_button(window_handle bar, int index, int* command, uintptr_t* data);
// As a user's tap on a bar button (check buttons toggle themselves first) or a menu item:
// posts WM_COMMAND to the owner.
void menu_bar_tap(window_handle bar, int command);
// The tooltip of the bar's button `command` (empty when none).
std::u16string tb_get_tooltip(window_handle bar, int command);
// Shows the popup at the bar's button `command`, opening away from the screen's edge; the
// chosen item comes back as WM_COMMAND to the owner (posted). Without the bar or the
// button, as track_popup_menu at (10, 10). Headless: the scripted choice.
void menu_bar_track_popup(window_handle bar, int command, menu_handle menu, window_handle owner);

// Menu resources (data in res/): items of the one popup of menu `id`.
struct menu_item_template {
  int id;  // 0 for a separator
  const char16_t* text;
};
struct menu_template {
  int id;
  const char16_t* popup_text;  // "File"
  const menu_item_template* items;
  size_t item_count;
};
// Menu bar resources: the bar's buttons before the image buttons (the "File" drop-down).
struct menu_bar_button_template {
  int image;        // -2: no image
  int command;
  uint8_t state;    // 4: enabled
  uint8_t style;    // 24: drop-down, auto-size
  int label_string; // string resource of the label
  const char16_t* label;
  int submenu;      // index of the popup in the menu resource
};
struct menu_bar_template {
  int id;
  int menu_id;  // the menu resource of the drop-downs
  const menu_bar_button_template* buttons;
  size_t button_count;
};

// Icon resources, shown by dialogs' icon controls ("#101" names icon 101).
struct icon_template {
  int id;
  const image_strip* image;
};

// ---- The program's resources -------------------------------------------------------------
// The platform holds no resources of its own: the program hands its templates over once at
// start-up, before the first dialog or menu bar, and they stay valid (static data) for
// the run. Until then every look-up finds nothing (dialogs return -1, bars are null).
struct resource_templates {
  std::span<const dialog_template> dialogs;
  std::span<const menu_template> menus;
  std::span<const menu_bar_template> menu_bars;
  std::span<const icon_template> icons;
};
void set_resource_templates(const resource_templates& templates);
// Look-ups by resource id in what was registered; null when there is none.
const dialog_template* find_dialog_template(int id);
const menu_template* find_menu_template(int id);
const menu_bar_template* find_menu_bar_template(int id);
const image_strip* find_icon(int id);
