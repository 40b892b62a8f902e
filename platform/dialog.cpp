// SPDX-License-Identifier: Apache-2.0
// Modal dialogs and property sheets as models of controls addressed by id. The model is the
// truth; the backend shows it and reports the user's actions back through dialog_user_*,
// so every path (headless script, FLTK widgets) runs the same procedure calls.
#include <algorithm>
#include <deque>
#include <memory>

#include "platform/dialog_model.h"

namespace {

// Serves each window of the dialog class: the model is found from the window and the message goes
// on to that dialog's own procedure. A window without a model or procedure answers 0.
lresult dialog_window_procedure(window_handle window, uint32_t message, wparam w, lparam l) {
  dialog_model* dialog = dialog_of(window);
  if (!dialog || !dialog->procedure) return 0;
  return dialog->procedure(window, message, w, l);
}

// The address of this record marks a window as a dialog: dialog_of compares cls with it before it
// reads user_data as a dialog_model, so the two must be set together.
const window_class_record dialog_class{"#dialog", 0, dialog_window_procedure};

// Kept until exit, like the core's window records: a stale handle stays a dead window.
std::deque<std::unique_ptr<dialog_model>> dialogs;

// Empty until set_resource_templates is called; until then the lookups give null and dialog_box
// returns -1. constinit puts the empty value in place before dynamic initializers run, so none of
// them can be overwritten by it.
constinit resource_templates registered_resources{};

// With duplicate ids the first entry wins. The pointer leads into the registered array itself, not
// to a copy.
template <typename T>
const T* find_by_id(std::span<const T> list, int id) {
  for (const T& entry : list)
    if (entry.id == id) return &entry;
  return nullptr;
}

// Tells the backend about a control only while the dialog has a native widget. Without one the
// setters change just the model, which is how a procedure can fill its controls in WM_INITDIALOG
// before the backend's run is called.
void changed(dialog_model* dialog, control_model* control) {
  const dialog_backend* b = current_dialog_backend();
  if (dialog->native && b->control_changed) b->control_changed(dialog, control);
}

// Lets the getters treat a window that is no dialog and an unknown id alike: both give null, and
// the getter returns its default.
control_model* control_by_id(window_handle window, int id) {
  dialog_model* dialog = dialog_of(window);
  return dialog ? dialog_control(dialog, id) : nullptr;
}

// Builds the model only; no message is sent and no backend is called. tpl must not be null and is
// kept by pointer. Each model has its own allocation, so the address of its record stays a valid
// window handle when a nested dialog is added to the list.
dialog_model* make_dialog(const dialog_template* tpl, window_handle owner,
                          dialog_procedure procedure) {
  dialogs.push_back(std::make_unique<dialog_model>());
  dialog_model* dialog = dialogs.back().get();
  dialog->tpl = tpl;
  dialog->procedure = procedure;
  dialog->owner = owner;
  window_record& r = dialog->record;
  r.cls = &dialog_class;
  r.title = wide_to_utf8(tpl->caption ? tpl->caption : u"");
  r.parent = owner;
  // The window's size is turned into pixels, while the controls below keep the template's dialog
  // units. A template of 200 by 100 units gives 300 by 162 pixels.
  r.width = dialog_x_pixels(tpl->cx);
  r.height = dialog_y_pixels(tpl->cy);
  r.user_data = reinterpret_cast<uintptr_t>(dialog);
  for (size_t i = 0; i < tpl->control_count; i++) {
    const control_template& t = tpl->controls[i];
    control_model c;
    c.id = t.id;
    c.kind = t.kind;
    c.text = t.text ? t.text : u"";
    c.style = t.style;
    c.x = t.x, c.y = t.y, c.cx = t.cx, c.cy = t.cy;
    dialog->controls.push_back(std::move(c));
  }
  return dialog;
}

// Runs a dialog from its first message to its result. WM_INITDIALOG comes before the backend shows
// anything, so a procedure that calls end_dialog there returns its result without the dialog ever
// being run.
int run_dialog(dialog_model* dialog, lparam init_param) {
  window_handle window = &dialog->record;
  send_message(window, WM_INITDIALOG, 0, init_param);
  if (!dialog->ended) {
    const dialog_backend* b = current_dialog_backend();
    if (b->run) b->run(dialog);
    // A backend without a run function, or one whose run returns with the dialog still open,
    // counts as a cancel, so the result is set on every path.
    if (!dialog->ended) end_dialog(window, IDCANCEL);
  }
  // The window is marked dead but the model is not freed, so the controls can still be read
  // through the handle after the call returns.
  dialog->record.alive = 0;
  return dialog->result;
}

// A selection inside a text of `size` characters, start before end.
void clamp_selection(control_model* c) {
  int size = static_cast<int>(c->text.size());
  // The end is clamped first because it is the upper bound for the start. In a text of 5
  // characters, 7..9 becomes 5..5 and 4..2 becomes 2..2.
  c->sel_end = std::clamp(c->sel_end, 0, size);
  c->sel_start = std::clamp(c->sel_start, 0, c->sel_end);
}

// Keeps a scroll position inside the range as the standard scroll bar does.
void clamp_scroll(scroll_info* s) {
  // The last position is the one where the page still fits: a range of 0..99 with a page of 10
  // stops at 90. A page of 0 or 1 takes nothing off, so the position can reach 99.
  int top = std::max(s->min, s->max - std::max(s->page - 1, 0));
  s->pos = std::clamp(s->pos, s->min, top);
  s->track_pos = std::clamp(s->track_pos, s->min, top);
}

}  // namespace

// Never null: a backend without dialog functions gets the headless ones. Single functions in the
// table may still be null, so callers test those they use.
const dialog_backend* current_dialog_backend() {
  const dialog_backend* b = platform_current_backend()->dialogs;
  return b ? b : &headless_dialogs;
}

void set_resource_templates(const resource_templates& templates) {
  // Copies the spans, not the arrays behind them, so the arrays must live as long as templates are
  // looked up or dialogs made from them are in use.
  registered_resources = templates;
}

const dialog_template* find_dialog_template(int id) {
  return find_by_id(registered_resources.dialogs, id);
}

const menu_template* find_menu_template(int id) { return find_by_id(registered_resources.menus, id); }

const menu_bar_template* find_menu_bar_template(int id) {
  return find_by_id(registered_resources.menu_bars, id);
}

const image_strip* find_icon(int id) {
  const icon_template* icon = find_by_id(registered_resources.icons, id);
  return icon ? icon->image : nullptr;
}

// Null for a null handle and for windows of other classes. Whether the window is alive is not
// asked, so an ended dialog still resolves to its model.
dialog_model* dialog_of(window_handle window) {
  if (!window || window->cls != &dialog_class) return nullptr;
  return reinterpret_cast<dialog_model*>(window->user_data);
}

control_model* dialog_control(dialog_model* dialog, int id) {
  if (id == -1) return nullptr;  // controls without id cannot be addressed
  for (control_model& c : dialog->controls)
    if (c.id == id) return &c;
  return nullptr;
}

// Four horizontal units make 6 pixels and eight vertical ones make 13. The division drops the
// fraction: 7 units across give 10 pixels, 14 units down give 22.
int dialog_x_pixels(int units) { return units * 3 / 2; }
int dialog_y_pixels(int units) { return units * 13 / 8; }

// Returns only when the dialog is over, with the result given to end_dialog. -1 means that it
// never started: the template is unknown or the procedure is null.
int dialog_box(int template_id, window_handle owner, dialog_procedure procedure,
               lparam init_param) {
  const dialog_template* tpl = find_dialog_template(template_id);
  if (!tpl || !procedure) return -1;
  return run_dialog(make_dialog(tpl, owner, procedure), init_param);
}

int property_sheet(const char16_t* caption, window_handle parent, int page_template_id,
                   dialog_procedure page_procedure, lparam page_param) {
  const dialog_template* tpl = find_dialog_template(page_template_id);
  if (!tpl || !page_procedure) return -1;
  dialog_model* page = make_dialog(tpl, parent, page_procedure);
  // Having a sheet caption, even an empty one, is what makes this a sheet: dialog_user_ok and
  // dialog_user_cancel choose their path by it. It must be set before run_dialog.
  page->sheet_caption = caption ? caption : u"";
  return run_dialog(page, page_param) == IDOK ? IDOK : IDCANCEL;
}

void end_dialog(window_handle window, int result) {
  dialog_model* dialog = dialog_of(window);
  // The first result stands. A procedure that has ended its dialog is not overruled by the IDOK or
  // IDCANCEL that the callers in this file add afterwards.
  if (!dialog || dialog->ended) return;
  dialog->ended = 1;
  dialog->result = result;
}

int dialog_template_id(window_handle window) {
  dialog_model* dialog = dialog_of(window);
  return dialog ? dialog->tpl->id : 0;
}

rect window_rect(window_handle window) {
  if (!window) return {0, 0, 0, 0};
  // Right and bottom lie one past the last pixel. The parent's position is not added, so a child's
  // rectangle is relative to its parent.
  return {window->x, window->y, window->x + window->width, window->y + window->height};
}

// Like the other setters, this sends no WM_COMMAND, so a procedure can call it while handling a
// change without being entered again. The control's limit is not applied; that happens to the
// user's input only.
void set_dialog_item_text(window_handle window, int id, const std::u16string& text) {
  dialog_model* dialog = dialog_of(window);
  control_model* c = dialog ? dialog_control(dialog, id) : nullptr;
  if (!c) return;
  c->text = text;
  clamp_selection(c);
  changed(dialog, c);
}

std::u16string get_dialog_item_text(window_handle window, int id) {
  control_model* c = control_by_id(window, id);
  return c ? c->text : std::u16string();
}

void set_dialog_item_limit(window_handle window, int id, int max_characters) {
  dialog_model* dialog = dialog_of(window);
  control_model* c = dialog ? dialog_control(dialog, id) : nullptr;
  if (!c) return;
  // 0 means no limit, and a negative value is taken as 0. Text already in the control is not
  // shortened; the limit takes effect at the next dialog_user_text.
  c->limit = std::max(max_characters, 0);
  changed(dialog, c);
}

void check_dialog_button(window_handle window, int id, int checked) {
  dialog_model* dialog = dialog_of(window);
  control_model* c = dialog ? dialog_control(dialog, id) : nullptr;
  if (!c) return;
  c->checked = checked ? 1 : 0;
  changed(dialog, c);
}

int is_dialog_button_checked(window_handle window, int id) {
  control_model* c = control_by_id(window, id);
  return c ? c->checked : 0;
}

void combo_add_string(window_handle window, int id, const std::u16string& text) {
  list_add_string(window, id, text);
}

void combo_reset_content(window_handle window, int id) {
  dialog_model* dialog = dialog_of(window);
  control_model* c = dialog ? dialog_control(dialog, id) : nullptr;
  if (!c) return;
  c->items.clear();
  c->selection = -1;
  c->text.clear();
  clamp_selection(c);
  changed(dialog, c);
}

void combo_show_dropdown(window_handle window, int id, int show) {
  dialog_model* dialog = dialog_of(window);
  control_model* c = dialog ? dialog_control(dialog, id) : nullptr;
  if (!c || c->kind != CONTROL_COMBO_BOX) return;
  c->dropped = show ? 1 : 0;
  changed(dialog, c);
}

void set_dialog_focus(window_handle window, int id) {
  dialog_model* dialog = dialog_of(window);
  control_model* c = dialog ? dialog_control(dialog, id) : nullptr;
  if (!c) return;
  dialog->focus = id;
  changed(dialog, c);
}

int get_dialog_focus(window_handle window) {
  dialog_model* dialog = dialog_of(window);
  return dialog ? dialog->focus : -1;
}

void select_dialog_item_text(window_handle window, int id, int start, int end) {
  dialog_model* dialog = dialog_of(window);
  control_model* c = dialog ? dialog_control(dialog, id) : nullptr;
  if (!c || (c->kind != CONTROL_EDIT && c->kind != CONTROL_COMBO_BOX)) return;
  c->sel_start = start;
  // A negative end means the end of the text, so 0 and -1 select all of it.
  c->sel_end = end < 0 ? static_cast<int>(c->text.size()) : end;
  clamp_selection(c);
  changed(dialog, c);
}

void get_dialog_item_text_selection(window_handle window, int id, int* start, int* end) {
  control_model* c = control_by_id(window, id);
  if (start) *start = c ? c->sel_start : 0;
  if (end) *end = c ? c->sel_end : 0;
}

std::vector<std::u16string> combo_items(window_handle window, int id) {
  control_model* c = control_by_id(window, id);
  return c ? c->items : std::vector<std::u16string>();
}

void list_add_string(window_handle window, int id, const std::u16string& text) {
  dialog_model* dialog = dialog_of(window);
  control_model* c = dialog ? dialog_control(dialog, id) : nullptr;
  if (!c) return;
  c->items.push_back(text);
  changed(dialog, c);
}

void list_set_selection(window_handle window, int id, int index) {
  dialog_model* dialog = dialog_of(window);
  control_model* c = dialog ? dialog_control(dialog, id) : nullptr;
  if (!c) return;
  // An index outside the list clears the selection, as the standard list box does.
  c->selection = index >= 0 && static_cast<size_t>(index) < c->items.size() ? index : -1;
  // Clearing the selection leaves the combo box's text as it was. A new text may be shorter than
  // the old one, hence the clamp that follows.
  if (c->kind == CONTROL_COMBO_BOX && c->selection >= 0) c->text = c->items[c->selection];
  clamp_selection(c);
  changed(dialog, c);
}

int list_get_selection(window_handle window, int id) {
  control_model* c = control_by_id(window, id);
  return c ? c->selection : -1;
}

void set_scroll_info(window_handle window, int id, const scroll_info& info) {
  dialog_model* dialog = dialog_of(window);
  control_model* c = dialog ? dialog_control(dialog, id) : nullptr;
  if (!c) return;
  c->scroll = info;
  // The range is put in order first, since the page and position clamps need a minimum not above
  // the maximum. For 0..99 a page of 200 is then cut to 100, which leaves 0 as the one position.
  if (c->scroll.max < c->scroll.min) c->scroll.max = c->scroll.min;
  c->scroll.page = std::clamp(c->scroll.page, 0, c->scroll.max - c->scroll.min + 1);
  // The caller's track_pos is dropped: outside a drag it equals the position.
  c->scroll.track_pos = c->scroll.pos;
  clamp_scroll(&c->scroll);
  changed(dialog, c);
}

scroll_info get_scroll_info(window_handle window, int id) {
  control_model* c = control_by_id(window, id);
  return c ? c->scroll : scroll_info{};
}

int get_open_file_name(window_handle owner, std::u16string* path, size_t capacity,
                       const std::vector<std::pair<std::u16string, std::u16string>>& filters) {
  const dialog_backend* b = current_dialog_backend();
  if (!path || !b->open_file) return 0;
  // The backend works on a copy that starts with the caller's path, so a cancelled or refused pick
  // leaves *path unchanged.
  std::u16string picked = *path;
  if (!b->open_file(owner, &picked, capacity, filters)) return 0;
  // One place is kept for a terminator: a capacity of 260 takes at most 259 characters.
  if (picked.empty() || picked.size() + 1 > capacity) return 0;  // no pick, or it does not fit
  *path = picked;
  return 1;
}

// ---- The user's actions ---------------------------------------------------------------

void dialog_user_click(dialog_model* dialog, int id) {
  if (dialog->ended) return;
  // A dialog need not have OK or Cancel controls for these ids to work. Where the control exists,
  // the click goes through the checks below, so a disabled button does nothing.
  if (id == IDOK && !dialog_control(dialog, IDOK)) return dialog_user_ok(dialog);
  if (id == IDCANCEL && !dialog_control(dialog, IDCANCEL)) return dialog_user_cancel(dialog);
  control_model* c = dialog_control(dialog, id);
  if (!c || (c->style & WS_DISABLED)) return;
  if (c->kind != CONTROL_PUSH_BUTTON && c->kind != CONTROL_CHECK_BOX) return;
  // The id is in the low 16 bits and the notification code above them. The check mark of a check
  // box is not changed here; check_dialog_button does that.
  send_message(&dialog->record, WM_COMMAND, static_cast<wparam>(id) | (BN_CLICKED << 16), 0);
}

void dialog_user_ok(dialog_model* dialog) {
  if (dialog->ended) return;
  window_handle window = &dialog->record;
  if (!dialog->sheet_caption) {
    // A plain dialog is not closed here: its procedure decides and calls end_dialog itself.
    send_message(window, WM_COMMAND, IDOK | (BN_CLICKED << 16), 0);
    return;
  }
  // The sheet's OK leaves the page (it stores what it shows), then applies and closes.
  send_message(window, WM_NOTIFY, static_cast<wparam>(static_cast<uint32_t>(PSN_KILLACTIVE)), 0);
  // The cast through uint32_t keeps a negative code to 32 bits: -1 would arrive as 0xFFFFFFFF, not
  // sign-extended to a wider wparam.
  send_message(window, WM_NOTIFY, static_cast<wparam>(static_cast<uint32_t>(PSN_APPLY)), 0);
  end_dialog(window, IDOK);
}

void dialog_user_cancel(dialog_model* dialog) {
  if (dialog->ended) return;
  window_handle window = &dialog->record;
  // A cancelled sheet closes without a message to its page.
  if (dialog->sheet_caption) return end_dialog(window, IDCANCEL);
  send_message(window, WM_COMMAND, IDCANCEL | (BN_CLICKED << 16), 0);
}

void dialog_user_text(dialog_model* dialog, control_model* c, const std::u16string& text) {
  if (dialog->ended || (c->kind != CONTROL_EDIT && c->kind != CONTROL_COMBO_BOX)) return;
  if (c->style & WS_DISABLED) return;
  // The limit counts UTF-16 units: with a limit of 5, "abcdefg" is stored as "abcde". The text is
  // stored before the message is sent, so the procedure reads the new text.
  c->text = c->limit > 0 && text.size() > static_cast<size_t>(c->limit) ? text.substr(0, c->limit)
                                                                         : text;
  clamp_selection(c);
  changed(dialog, c);
  int code = c->kind == CONTROL_EDIT ? EN_CHANGE : CBN_EDITCHANGE;
  send_message(&dialog->record, WM_COMMAND, static_cast<wparam>(c->id) | (code << 16), 0);
}

// Kept within the text when the text is set next (dialog_user_text).
void dialog_user_text_selection(control_model* c, int start, int end) {
  // Not clamped here, as the caret may lie past the old text: typing a sixth character puts it at
  // 6 while the model still holds five.
  c->sel_start = start;
  c->sel_end = end;
}

// A pick from a combo box's list goes into its field, ready to be typed over or confirmed.
void dialog_user_select(dialog_model* dialog, control_model* c, int index) {
  if (dialog->ended || (c->kind != CONTROL_LIST_BOX && c->kind != CONTROL_COMBO_BOX)) return;
  // An index outside the list is ignored, whereas list_set_selection takes it as a request to
  // clear.
  if (index < 0 || static_cast<size_t>(index) >= c->items.size()) return;
  c->selection = index;
  if (c->kind == CONTROL_COMBO_BOX) {
    c->text = c->items[index];
    c->sel_start = 0;
    c->sel_end = static_cast<int>(c->text.size());
    // With the focus here and the whole text selected, the next dialog_type_keys replaces the
    // pick.
    dialog->focus = c->id;
  }
  changed(dialog, c);
  // A list box reports the change only when it was made to notify.
  if (c->kind == CONTROL_LIST_BOX && !(c->style & LBS_NOTIFY)) return;
  int code = c->kind == CONTROL_LIST_BOX ? LBN_SELCHANGE : CBN_SELCHANGE;
  send_message(&dialog->record, WM_COMMAND, static_cast<wparam>(c->id) | (code << 16), 0);
}

void dialog_user_double_click(dialog_model* dialog, control_model* c, int index) {
  dialog_user_select(dialog, c, index);
  // The selection message has already run the procedure, which may have ended the dialog or
  // selected another entry; the double click is then not reported.
  if (dialog->ended || c->selection != index) return;
  if (c->kind == CONTROL_LIST_BOX && !(c->style & LBS_NOTIFY)) return;
  int code = c->kind == CONTROL_LIST_BOX ? LBN_DBLCLK : CBN_DBLCLK;
  send_message(&dialog->record, WM_COMMAND, static_cast<wparam>(c->id) | (code << 16), 0);
}

void dialog_user_focus(dialog_model* dialog, int id) {
  if (dialog_control(dialog, id)) dialog->focus = id;
}

void dialog_user_dropdown(dialog_model* dialog, control_model* c, int show) {
  if (dialog->ended || c->kind != CONTROL_COMBO_BOX) return;
  c->dropped = show ? 1 : 0;
  changed(dialog, c);
}

void dialog_user_scroll(dialog_model* dialog, control_model* c, int code, int track) {
  if (dialog->ended || c->kind != CONTROL_SCROLL_BAR) return;
  if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) {
    c->scroll.track_pos = track;
    clamp_scroll(&c->scroll);
    // A drag moves only track_pos; letting go makes it the position. For other codes neither
    // changes here, and the procedure sets the new position with set_scroll_info.
    if (code == SB_THUMBPOSITION) c->scroll.pos = c->scroll.track_pos;
  }
  wparam w = static_cast<wparam>(code & 0xFFFF);
  // Only 16 bits of the position fit in the message: 70000 arrives as 4464. The full value is in
  // track_pos of get_scroll_info.
  if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION)
    w |= static_cast<wparam>(c->scroll.track_pos & 0xFFFF) << 16;
  send_message(&dialog->record, WM_HSCROLL, w, c->id);
}

// ---- Driving by id (headless scripts) ----------------------------------------------------

void dialog_click(window_handle window, int id) {
  if (dialog_model* dialog = dialog_of(window)) dialog_user_click(dialog, id);
}

void dialog_scroll(window_handle window, int id, int code, int track_position) {
  dialog_model* dialog = dialog_of(window);
  control_model* c = dialog ? dialog_control(dialog, id) : nullptr;
  if (c) dialog_user_scroll(dialog, c, code, track_position);
}

void dialog_select(window_handle window, int id, int index) {
  dialog_model* dialog = dialog_of(window);
  control_model* c = dialog ? dialog_control(dialog, id) : nullptr;
  if (c) dialog_user_select(dialog, c, index);
}

void dialog_double_click(window_handle window, int id, int index) {
  dialog_model* dialog = dialog_of(window);
  control_model* c = dialog ? dialog_control(dialog, id) : nullptr;
  if (c) dialog_user_double_click(dialog, c, index);
}

void dialog_type_text(window_handle window, int id, const std::u16string& text) {
  dialog_model* dialog = dialog_of(window);
  control_model* c = dialog ? dialog_control(dialog, id) : nullptr;
  if (!c) return;
  // The caret goes behind the new text, and must be set first because dialog_user_text clamps it
  // to what the limit lets through.
  dialog_user_text_selection(c, static_cast<int>(text.size()), static_cast<int>(text.size()));
  dialog_user_text(dialog, c, text);
}

void dialog_type_keys(window_handle window, const std::u16string& text) {
  dialog_model* dialog = dialog_of(window);
  control_model* c = dialog ? dialog_control(dialog, dialog->focus) : nullptr;
  if (!c || (c->kind != CONTROL_EDIT && c->kind != CONTROL_COMBO_BOX)) return;
  // The typed text replaces the selection: "hello" with 1..3 selected and "X" typed gives "hXlo",
  // with the caret at 2. Both ends must lie within the text, as substr throws for a start beyond
  // it.
  std::u16string typed = c->text.substr(0, c->sel_start) + text + c->text.substr(c->sel_end);
  int caret = c->sel_start + static_cast<int>(text.size());
  dialog_user_text_selection(c, caret, caret);  // kept within the limit by dialog_user_text
  dialog_user_text(dialog, c, typed);
}

void dialog_press_enter(window_handle window) {
  if (dialog_model* dialog = dialog_of(window)) dialog_user_ok(dialog);
}
