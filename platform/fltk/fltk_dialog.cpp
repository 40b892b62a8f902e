// SPDX-License-Identifier: Apache-2.0
// Dialogs as modal FLTK windows built from the templates (dialog units to pixels), with a
// caption strip holding the caption's OK button; popup menus and the file chooser. The
// model in platform/ stays the truth: a widget reports the user's action to the model,
// and every change of the model is written back into its widget.
#include "platform/fltk/fltk_dialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "platform/dialog_model.h"
#include "platform/fltk/fltk_internal.h"

namespace {

constexpr int CAPTION_H = 24;
constexpr int TAB_H = 20;  // the page tab of a property sheet
constexpr int TEXT_SIZE = 10;  // near the 8-point font the dialog units are made for
constexpr int FIELD_UNITS = 13;  // a combo box's field; the rest of its height is the list
constexpr int DROP_W = 16;       // the button beside a combo box's field
constexpr int MARGIN = 3;        // kept free at the dialog's right edge

class inline_list;

// A control's widgets: the widget itself; for a combo box its field, with the list button
// and the list under it.
struct binding {
  dialog_model* dialog;
  control_model* control;
  Fl_Widget* widget = nullptr;
  Fl_Button* drop = nullptr;
  inline_list* list = nullptr;
};

struct fltk_dialog_record {
  Fl_Double_Window* window = nullptr;
  std::deque<binding> bindings;
  std::deque<std::basic_string<unsigned char>> pictures;
  std::deque<std::unique_ptr<Fl_RGB_Image>> images;
  int body_y = 0;  // top of the controls inside the window
  int grown = 0;   // the window's height beyond the template's, from the last layout
};

std::string utf8(const std::u16string& text) { return wide_to_utf8(text); }

fltk_dialog_record* record_of(dialog_model* dialog) {
  return static_cast<fltk_dialog_record*>(dialog->native);
}

// The standard scroll bar's parts as a user sees them: arrows, trough and thumb, reporting
// SB_* codes (FLTK's own bar reports only values).
class scroll_bar : public Fl_Widget {
 public:
  scroll_bar(int x, int y, int w, int h, binding* b) : Fl_Widget(x, y, w, h), b_(b) {}

 private:
  const scroll_info& info() const { return b_->control->scroll; }
  int range() const { return std::max(info().max - info().min + 1, 1); }
  int trough_x() const { return x() + h(); }
  int trough_w() const { return std::max(w() - 2 * h(), 1); }
  int thumb_w() const {
    return std::clamp(info().page * trough_w() / range(), std::min(8, trough_w()), trough_w());
  }
  int positions() const { return std::max(range() - std::max(info().page, 1), 0); }
  int thumb_x(int pos) const {
    int travel = trough_w() - thumb_w();
    return trough_x() + (positions() ? (pos - info().min) * travel / positions() : 0);
  }
  void draw() override {
    fl_push_clip(x(), y(), w(), h());
    fl_draw_box(FL_FLAT_BOX, x(), y(), w(), h(), fl_lighter(FL_GRAY));
    fl_draw_box(FL_UP_BOX, x(), y(), h(), h(), FL_GRAY);
    fl_draw_box(FL_UP_BOX, x() + w() - h(), y(), h(), h(), FL_GRAY);
    fl_color(active_r() ? FL_BLACK : FL_INACTIVE_COLOR);
    fl_draw_symbol("@<", x() + 3, y() + 3, h() - 6, h() - 6, FL_BLACK);
    fl_draw_symbol("@>", x() + w() - h() + 3, y() + 3, h() - 6, h() - 6, FL_BLACK);
    int pos = dragging_ ? info().track_pos : info().pos;
    fl_draw_box(FL_UP_BOX, thumb_x(pos), y(), thumb_w(), h(), FL_GRAY);
    fl_pop_clip();
  }
  void report(int code, int track) { dialog_user_scroll(b_->dialog, b_->control, code, track); }
  int track_at(int mouse_x) const {
    int travel = std::max(trough_w() - thumb_w(), 1);
    int offset = mouse_x - grab_ - trough_x();
    return info().min + (offset * positions() + travel / 2) / travel;
  }
  int handle(int event) override {
    if (event == FL_PUSH) {
      int ex = Fl::event_x(), left = thumb_x(info().pos);
      if (ex < trough_x()) return report(SB_LINEUP, 0), 1;
      if (ex >= trough_x() + trough_w()) return report(SB_LINEDOWN, 0), 1;
      if (ex < left) return report(SB_PAGEUP, 0), 1;
      if (ex >= left + thumb_w()) return report(SB_PAGEDOWN, 0), 1;
      dragging_ = 1;
      grab_ = ex - left;
      report(SB_THUMBTRACK, info().pos);
      return 1;
    }
    if (event == FL_DRAG && dragging_) {
      report(SB_THUMBTRACK, track_at(Fl::event_x()));
      redraw();
      return 1;
    }
    if (event == FL_RELEASE) {
      if (dragging_) report(SB_THUMBPOSITION, track_at(Fl::event_x()));
      dragging_ = 0;
      report(SB_ENDSCROLL, 0);
      redraw();
      return 1;
    }
    return Fl_Widget::handle(event);
  }
  binding* b_;
  int dragging_ = 0;
  int grab_ = 0;
};

int is_enter(int key) { return key == FL_Enter || key == FL_KP_Enter; }

// Enter presses OK and Escape or the close button Cancel, as in the device's dialogs.
class dialog_window : public Fl_Double_Window {
 public:
  dialog_window(int w, int h, dialog_model* dialog) : Fl_Double_Window(w, h), dialog_(dialog) {
    callback(on_close, dialog);
  }

 private:
  int handle(int event) override {
    if (event == FL_SHORTCUT && is_enter(Fl::event_key())) {
      dialog_user_ok(dialog_);
      return 1;
    }
    return Fl_Double_Window::handle(event);
  }
  static void on_close(Fl_Widget*, void* data) {
    dialog_user_cancel(static_cast<dialog_model*>(data));
  }
  dialog_model* dialog_;
};

// Positions in UTF-16 units (the model) and in UTF-8 bytes (the widget).
int utf8_offset(const std::u16string& text, int units) {
  return static_cast<int>(utf8(text.substr(0, static_cast<size_t>(std::max(units, 0)))).size());
}
int unit_offset(const char* text, int bytes) {
  return static_cast<int>(utf8_to_wide(std::string(text, static_cast<size_t>(bytes))).size());
}

// An edit field that tells the model when it takes the keys.
template <class Input>
class text_field : public Input {
 public:
  text_field(int x, int y, int w, int h, binding* b) : Input(x, y, w, h), b_(b) {}
  int handle(int event) override {
    int used = Input::handle(event);
    if (event == FL_FOCUS) dialog_user_focus(b_->dialog, b_->control->id);
    return used;
  }

 private:
  binding* b_;
};

// A combo box's list as part of the dialog, under the field: a tap fills the field, a
// double tap or Enter confirms. It never grabs the pointer, so the rest of the dialog
// answers the first tap.
class inline_list : public Fl_Hold_Browser {
 public:
  inline_list(int x, int y, int w, int h, binding* b) : Fl_Hold_Browser(x, y, w, h), b_(b) {
    when(FL_WHEN_NEVER);  // the model hears of picks from handle()
  }
  int handle(int event) override {
    if (event == FL_KEYBOARD && is_enter(Fl::event_key())) {
      dialog_user_ok(b_->dialog);
      return 1;
    }
    int before = value();
    int used = Fl_Hold_Browser::handle(event);
    int line = value();
    if (line <= 0 || (event != FL_PUSH && event != FL_KEYBOARD)) return used;
    if (event == FL_PUSH && Fl::event_clicks() > 0 && line == before)
      dialog_user_double_click(b_->dialog, b_->control, line - 1);
    else if (event == FL_PUSH || line != before)
      dialog_user_select(b_->dialog, b_->control, line - 1);
    return used;
  }

 private:
  binding* b_;
};

void on_ok(Fl_Widget*, void* data) { dialog_user_ok(static_cast<dialog_model*>(data)); }
void on_cancel(Fl_Widget*, void* data) { dialog_user_cancel(static_cast<dialog_model*>(data)); }

void on_button(Fl_Widget*, void* data) {
  auto* b = static_cast<binding*>(data);
  dialog_user_click(b->dialog, b->control->id);
}

void on_check(Fl_Widget* w, void* data) {
  auto* b = static_cast<binding*>(data);
  static_cast<Fl_Check_Button*>(w)->value(b->control->checked);  // the procedure decides
  dialog_user_click(b->dialog, b->control->id);
}

// Typing into an edit or a combo box's field; the caret goes to the model with the text.
void on_input(Fl_Widget* w, void* data) {
  auto* b = static_cast<binding*>(data);
  auto* input = static_cast<Fl_Input*>(w);
  std::u16string text = utf8_to_wide(input->value());
  if (text == b->control->text) return;
  int mark = std::min(input->position(), input->mark()), caret = std::max(input->position(), input->mark());
  dialog_user_text_selection(b->control, unit_offset(input->value(), mark),
                             unit_offset(input->value(), caret));
  dialog_user_text(b->dialog, b->control, text);
}

void on_drop(Fl_Widget*, void* data) {
  auto* b = static_cast<binding*>(data);
  dialog_user_dropdown(b->dialog, b->control, !b->control->dropped);
}

void on_list(Fl_Widget* w, void* data) {
  auto* b = static_cast<binding*>(data);
  int line = static_cast<Fl_Hold_Browser*>(w)->value();
  if (line > 0) dialog_user_select(b->dialog, b->control, line - 1);
  static_cast<Fl_Hold_Browser*>(w)->value(b->control->selection + 1);
}

int list_shown(const control_model& c) { return c.kind == CONTROL_COMBO_BOX && c.dropped && !c.items.empty(); }

// Refills a list only when its items changed, so a pick does not scroll it back.
void fill_list(Fl_Browser* list, const std::vector<std::u16string>& items) {
  int same = list->size() == static_cast<int>(items.size());
  for (int i = 0; same && i < list->size(); i++) same = utf8(items[i]) == list->text(i + 1);
  if (same) return;
  list->clear();
  for (const std::u16string& item : items) list->add(utf8(item).c_str());
}

// The model's focus and selection, shown once the window is up.
void show_focus(dialog_model* dialog, binding* b) {
  control_model* c = b->control;
  if (dialog->focus != c->id || !record_of(dialog)->window->shown()) return;
  if (Fl::focus() != b->widget) b->widget->take_focus();
  if (c->kind == CONTROL_EDIT || c->kind == CONTROL_COMBO_BOX) {
    auto* input = static_cast<Fl_Input*>(b->widget);
    input->position(utf8_offset(c->text, c->sel_end), utf8_offset(c->text, c->sel_start));
  }
}

void write_widget(dialog_model* dialog, control_model* c) {
  auto* b = static_cast<binding*>(c->native);
  if (!b) return;
  Fl_Widget* widget = b->widget;
  std::string text = utf8(c->text);
  switch (c->kind) {
    case CONTROL_CHECK_BOX:
      static_cast<Fl_Check_Button*>(widget)->value(c->checked);
      widget->copy_label(text.c_str());
      break;
    case CONTROL_EDIT:
    case CONTROL_COMBO_BOX: {
      auto* input = static_cast<Fl_Input*>(widget);
      if (text != input->value()) input->value(text.c_str());
      input->maximum_size(c->limit > 0 ? c->limit : 32767);
      if (b->list) {
        fill_list(b->list, c->items);
        b->list->value(c->selection + 1);
      }
      break;
    }
    case CONTROL_LIST_BOX: {
      auto* list = static_cast<Fl_Hold_Browser*>(widget);
      fill_list(list, c->items);
      list->value(c->selection + 1);
      break;
    }
    case CONTROL_SCROLL_BAR:
    case CONTROL_ICON:
      break;
    default:
      widget->copy_label(text.c_str());
      break;
  }
  show_focus(dialog, b);
  widget->redraw();
}

// ---- Layout -------------------------------------------------------------------------------
// Controls sit where the template puts them, but our fonts run wider than the device's: a
// static text that does not fit the room to the dialog's right edge wraps onto more lines,
// and a combo box's opened list takes room under its field. Whatever grows pushes the
// controls wholly below it down by as much, and the dialog grows with them.

int layout_height(const control_model& c) {
  return dialog_y_pixels(c.kind == CONTROL_COMBO_BOX ? FIELD_UNITS : c.cy);
}

int list_height(const control_model& c) { return dialog_y_pixels(c.cy - FIELD_UNITS); }

// The width a static text takes: its template box, or up to the edge when it needs more.
int static_width(const control_model& c, int dialog_w) {
  int box = dialog_x_pixels(c.cx), room = dialog_w - dialog_x_pixels(c.x) - MARGIN;
  fl_font(FL_HELVETICA, TEXT_SIZE);
  int w = 0, h = 0;
  fl_measure(utf8(c.text).c_str(), w, h, 0);
  return w <= box ? box : std::max(room, box);
}

int static_height(const control_model& c, int width) {
  fl_font(FL_HELVETICA, TEXT_SIZE);
  int w = width, h = 0;
  fl_measure(utf8(c.text).c_str(), w, h, 0);
  return std::max(h, layout_height(c));
}

int grown_height(const control_model& c, int dialog_w) {
  if (c.kind == CONTROL_STATIC) return static_height(c, static_width(c, dialog_w));
  if (list_shown(c)) return layout_height(c) + list_height(c);
  return layout_height(c);
}

// How far a control whose template top is at `top` moves down.
int shift_at(const dialog_model* dialog, int top, int dialog_w) {
  int shift = 0;
  for (const control_model& o : dialog->controls)
    if (dialog_y_pixels(o.y) + layout_height(o) <= top)
      shift += grown_height(o, dialog_w) - layout_height(o);
  return shift;
}

void place_control(fltk_dialog_record* r, const dialog_model* dialog, const control_model& c) {
  auto* b = static_cast<binding*>(c.native);
  int dialog_w = r->window->w();
  int x = dialog_x_pixels(c.x), w = dialog_x_pixels(c.cx);
  int y = r->body_y + dialog_y_pixels(c.y) + shift_at(dialog, dialog_y_pixels(c.y), dialog_w);
  if (c.kind == CONTROL_STATIC) {
    w = static_width(c, dialog_w);
    b->widget->resize(x, y, w, static_height(c, w));
  } else if (c.kind == CONTROL_COMBO_BOX) {
    int field_h = layout_height(c);
    b->widget->resize(x, y, w - DROP_W, field_h);
    b->drop->resize(x + w - DROP_W, y, DROP_W, field_h);
    b->list->resize(x, y + field_h, w, list_height(c));
    if (list_shown(c)) b->list->show();
    else b->list->hide();
  } else {
    b->widget->resize(x, y, w, layout_height(c));
  }
}

void layout(fltk_dialog_record* r, dialog_model* dialog) {
  for (const control_model& c : dialog->controls)
    if (c.native) place_control(r, dialog, c);
  r->grown = shift_at(dialog, dialog->record.height, r->window->w());
  int height = r->body_y + dialog->record.height + r->grown;
  if (r->window->h() != height) r->window->size(r->window->w(), height);
  r->window->redraw();
}

Fl_Widget* make_input(int x, int y, int w, int h, control_model* c, binding* b) {
  Fl_Input* input = c->style & ES_PASSWORD
                        ? static_cast<Fl_Input*>(new text_field<Fl_Secret_Input>(x, y, w, h, b))
                        : new text_field<Fl_Input>(x, y, w, h, b);
  input->textsize(TEXT_SIZE);
  input->when(FL_WHEN_CHANGED);
  input->callback(on_input, b);
  return input;
}

// A combo box: its field, the button that opens and closes the list, and the list.
Fl_Widget* make_combo(int x, int y, int w, int h, control_model* c, binding* b) {
  Fl_Widget* field = make_input(x, y, w, h, c, b);
  b->drop = new Fl_Button(x + w - DROP_W, y, DROP_W, h, "@-22>");
  b->drop->labelsize(8);
  b->drop->clear_visible_focus();
  b->drop->callback(on_drop, b);
  b->list = new inline_list(x, y + h, w, 1, b);
  b->list->format_char(0);
  b->list->has_scrollbar(Fl_Browser_::VERTICAL);
  b->list->textsize(TEXT_SIZE);
  b->list->hide();
  return field;
}

Fl_Widget* make_control(fltk_dialog_record* r, dialog_model* dialog, control_model* c) {
  int x = dialog_x_pixels(c->x), y = r->body_y + dialog_y_pixels(c->y);
  int w = dialog_x_pixels(c->cx), h = dialog_y_pixels(c->cy);
  r->bindings.push_back({dialog, c});
  binding* b = &r->bindings.back();
  Fl_Widget* widget = nullptr;
  switch (c->kind) {
    case CONTROL_STATIC:
      widget = new Fl_Box(x, y, w, h);
      widget->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
      break;
    case CONTROL_PUSH_BUTTON:
      widget = new Fl_Button(x, y, w, h);
      if (c->style & BS_MULTILINE) widget->align(FL_ALIGN_WRAP | FL_ALIGN_INSIDE);
      widget->callback(on_button, b);
      break;
    case CONTROL_CHECK_BOX:
      widget = new Fl_Check_Button(x, y, w, h);
      widget->callback(on_check, b);
      break;
    case CONTROL_EDIT:
      widget = make_input(x, y, w, h, c, b);
      break;
    case CONTROL_COMBO_BOX:
      widget = make_combo(x, y, w, dialog_y_pixels(FIELD_UNITS), c, b);
      break;
    case CONTROL_LIST_BOX: {
      auto* list = new Fl_Hold_Browser(x, y, w, h);
      list->format_char(0);  // items are plain text
      list->has_scrollbar(Fl_Browser_::VERTICAL);
      list->textsize(TEXT_SIZE);
      list->callback(on_list, b);
      widget = list;
      break;
    }
    case CONTROL_SCROLL_BAR:
      widget = new scroll_bar(x, y, w, h, b);
      break;
    case CONTROL_ICON: {
      widget = new Fl_Box(x, y, w, h);
      const image_strip* icon = c->text.size() > 1 && c->text[0] == u'#'
                                    ? find_icon(std::stoi(utf8(c->text.substr(1))))
                                    : nullptr;
      r->pictures.emplace_back();
      if (icon) {
        r->images.emplace_back(fltk_strip_image(*icon, 0, icon->width, icon->height,
                                                &r->pictures.back()));
        widget->image(r->images.back().get());
      }
      break;
    }
  }
  widget->labelsize(TEXT_SIZE);
  if (c->style & WS_DISABLED) widget->deactivate();
  b->widget = widget;
  c->native = b;
  write_widget(dialog, c);
  return widget;
}

void add_caption(fltk_dialog_record* r, dialog_model* dialog, int width) {
  const char16_t* caption = dialog->sheet_caption ? dialog->sheet_caption : dialog->tpl->caption;
  int with_ok = dialog->tpl->ok_in_caption || dialog->sheet_caption;
  int button_w = with_ok ? 32 : 22;
  auto* title = new Fl_Box(0, 0, width, CAPTION_H);
  title->box(FL_FLAT_BOX);
  title->color(fl_rgb_color(0, 0, 128));
  title->labelcolor(FL_WHITE);
  title->labelfont(FL_HELVETICA_BOLD);
  title->labelsize(11);
  title->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  std::string label(1, ' ');
  label.append(utf8(caption ? caption : u""));
  title->copy_label(label.c_str());
  title->size(width - button_w - 4, CAPTION_H);
  auto* strip = new Fl_Box(width - button_w - 4, 0, button_w + 4, CAPTION_H);
  strip->box(FL_FLAT_BOX);
  strip->color(title->color());
  // OK where the template asks for it (and on a sheet); a dialog without it still needs a
  // way out on a display without a window manager: a close button.
  auto* button = new Fl_Button(width - button_w - 3, 3, button_w, CAPTION_H - 6, with_ok ? "OK" : "X");
  button->labelsize(12);
  button->clear_visible_focus();  // the keys stay with the fields
  button->callback(with_ok ? on_ok : on_cancel, dialog);
  r->body_y = CAPTION_H + 4;
  if (dialog->sheet_caption) {
    auto* tab = new Fl_Box(4, CAPTION_H + 2, 60, TAB_H);
    tab->box(FL_UP_BOX);
    tab->labelsize(TEXT_SIZE);
    tab->copy_label(utf8(dialog->tpl->caption ? dialog->tpl->caption : u"").c_str());
    r->body_y = CAPTION_H + TAB_H + 6;
  }
}

// Where the procedure put the dialog; it centred the template's size, so a dialog grown by
// its layout moves up by half the growth (not above its owner).
void place(dialog_model* dialog, Fl_Window* window) {
  int ox = 0, oy = 0;
  Fl_Window* over = dialog->owner ? fltk_top_window(dialog->owner, &ox, &oy) : nullptr;
  int base_x = over ? over->x() + ox : 0, base_y = over ? over->y() + oy : 0;
  fltk_dialog_record* r = record_of(dialog);
  int y = std::max(dialog->record.y - (r ? r->grown / 2 : 0), 0);
  window->position(base_x + dialog->record.x, base_y + y);
}

}  // namespace

// Without a window manager nobody gives a new window the keys: it asks for them itself,
// once it is on the screen (X refuses the focus to a window not yet viewable).
void fltk_take_keys(Fl_Window* window) {
  for (int i = 0; i < 100 && window->shown(); i++) {
    XWindowAttributes a;
    if (XGetWindowAttributes(fl_display, fl_xid(window), &a) && a.map_state == IsViewable) {
      XSetInputFocus(fl_display, fl_xid(window), RevertToParent, CurrentTime);
      return;
    }
    Fl::wait(0.01);
  }
}

namespace {

void run(dialog_model* dialog) {
  auto record = std::make_unique<fltk_dialog_record>();
  fltk_dialog_record* r = record.get();
  dialog->native = r;
  int width = std::max(dialog->record.width, 120);
  Fl_Group::current(nullptr);
  auto* window = new dialog_window(width, 1, dialog);
  r->window = window;
  add_caption(r, dialog, width);
  window->size(width, r->body_y + dialog->record.height);
  for (control_model& c : dialog->controls) make_control(r, dialog, &c);
  window->end();
  layout(r, dialog);
  window->copy_label(utf8(dialog->sheet_caption ? dialog->sheet_caption : dialog->tpl->caption).c_str());
  window->set_modal();
  place(dialog, window);
  window->show();
  fltk_take_keys(window);
  for (control_model& c : dialog->controls)
    if (c.native) show_focus(dialog, static_cast<binding*>(c.native));
  int at_x = dialog->record.x, at_y = dialog->record.y;
  while (!dialog->ended && !platform_quit_pending() && window->shown()) {
    Fl::wait();
    if (at_x != dialog->record.x || at_y != dialog->record.y) {  // the procedure moved it
      at_x = dialog->record.x, at_y = dialog->record.y;
      place(dialog, window);
    }
  }
  for (control_model& c : dialog->controls) c.native = nullptr;
  dialog->native = nullptr;
  window->hide();
  Fl::delete_widget(window);  // deferred: a callback of it may be on the stack
  // The pictures must outlive the window until it is really deleted.
  static std::deque<std::unique_ptr<fltk_dialog_record>> retired;
  retired.push_back(std::move(record));
  if (retired.size() > 4) retired.pop_front();
}

void control_changed(dialog_model* dialog, control_model* control) {
  fltk_dialog_record* r = record_of(dialog);
  if (!r) return;
  write_widget(dialog, control);
  layout(r, dialog);  // an opened list or a longer text may need room
}

// "name (pattern)" entries, tab-separated, as FLTK's chooser takes its filters.
std::string chooser_filter(const std::vector<std::pair<std::u16string, std::u16string>>& filters) {
  std::string filter;
  for (const auto& f : filters) {
    if (!filter.empty()) filter += '\t';
    filter.append(utf8(f.first)).append(" (").append(utf8(f.second)).append(")");
  }
  return filter;
}

// The chooser's own window (FLTK keeps it private): the shown window with its label.
Fl_Window* chooser_window(Fl_File_Chooser& chooser) {
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->label() == chooser.label()) return w;
  return nullptr;
}

// At most the screen's work area, inside it.
void fit_to_screen(Fl_Window* window) {
  int sx, sy, sw, sh;
  Fl::screen_work_area(sx, sy, sw, sh, window->x(), window->y());
  int w = std::min(window->w(), sw), h = std::min(window->h(), sh);
  int x = std::clamp(window->x(), sx, sx + sw - w), y = std::clamp(window->y(), sy, sy + sh - h);
  window->resize(x, y, w, h);
}

// FLTK's own chooser (GTK's would stop our loop), fitted to the screen and opened in the
// directory of the proposed file.
int open_file(window_handle, std::u16string* path, size_t,
              const std::vector<std::pair<std::u16string, std::u16string>>& filters) {
  std::string proposed = utf8(*path);
  // A bare name is one of the program's own files (the default start picture).
  if (!proposed.empty() && proposed.find('/') == std::string::npos) proposed = resource_path(proposed.c_str());
  size_t slash = proposed.rfind('/');
  std::string directory = slash == std::string::npos ? "." : proposed.substr(0, slash + 1);
  std::string filter = chooser_filter(filters);
  Fl_File_Chooser chooser(directory.c_str(), filter.c_str(), Fl_File_Chooser::SINGLE, "Open");
  chooser.preview(0);
  if (slash != std::string::npos) chooser.value(proposed.c_str());
  chooser.show();
  if (Fl_Window* window = chooser_window(chooser)) {
    fit_to_screen(window);
    fltk_take_keys(window);
  }
  while (chooser.shown() && !platform_quit_pending()) Fl::wait();
  chooser.hide();
  if (!chooser.value() || !*chooser.value() || chooser.count() < 1) return 0;
  *path = utf8_to_wide(chooser.value());
  return 1;
}

uintptr_t track_popup(menu_handle menu, int x, int y, window_handle owner) {
  std::vector<std::string> labels;
  std::vector<Fl_Menu_Item> items = fltk_menu_items(menu, &labels);
  if (items.size() < 2) return 0;  // only the terminator
  int ox, oy;
  Fl_Window* top = owner ? fltk_top_window(owner, &ox, &oy) : nullptr;
  if (!top || !top->shown()) return 0;
  // A hidden button in the owner's window places the menu at the screen position.
  Fl_Group::current(nullptr);
  Fl_Menu_Button anchor(x - top->x(), y - top->y(), 1, 1);
  anchor.box(FL_FLAT_BOX);
  anchor.textsize(14);
  top->add(anchor);
  anchor.hide();
  anchor.menu(items.data());
  const Fl_Menu_Item* picked = items[0].pulldown(anchor.x(), anchor.y(), 0, 0, nullptr, &anchor);
  top->remove(anchor);
  return picked ? reinterpret_cast<uintptr_t>(picked->user_data_) : 0;
}

}  // namespace

std::vector<Fl_Menu_Item> fltk_menu_items(const menu_record* menu, std::vector<std::string>* labels) {
  std::vector<Fl_Menu_Item> items;
  labels->reserve(menu->items.size());  // no reallocation: the items point into the labels
  for (const menu_item_model& item : menu->items) {
    if (item.flags & MF_SEPARATOR) {
      if (!items.empty()) items.back().flags |= FL_MENU_DIVIDER;
      continue;
    }
    labels->push_back(wide_to_utf8(item.text));
    Fl_Menu_Item m{};
    m.text = labels->back().c_str();
    m.user_data_ = reinterpret_cast<void*>(item.id);
    if (item.flags & MF_CHECKED) m.flags = FL_MENU_TOGGLE | FL_MENU_VALUE;
    items.push_back(m);
  }
  items.push_back(Fl_Menu_Item{});
  return items;
}

Fl_RGB_Image* fltk_strip_image(const image_strip& strip, int x, int w, int h,
                               std::basic_string<unsigned char>* storage) {
  storage->assign(static_cast<size_t>(w) * h * 4, 0);
  for (int row = 0; row < h && row < strip.height; row++)
    for (int col = 0; col < w && x + col < strip.width; col++) {
      uint32_t p = strip.pixels[row * strip.width + x + col];
      unsigned char* out = &(*storage)[(static_cast<size_t>(row) * w + col) * 4];
      out[0] = p & 0xFF;
      out[1] = (p >> 8) & 0xFF;
      out[2] = (p >> 16) & 0xFF;
      out[3] = p == 0x00FF00FF ? 0 : 255;
    }
  return new Fl_RGB_Image(storage->data(), w, h, 4);
}

const dialog_backend fltk_dialogs = {
    run,
    control_changed,
    open_file,
    track_popup,
    fltk_menu_bar_created,
    fltk_menu_bar_popup,
    fltk_menu_bar_changed,
    fltk_menu_bar_destroyed,
};
