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
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <deque>
#include <memory>

#include "platform/dialog_model.h"
#include "platform/fltk/fltk_internal.h"

namespace {

constexpr int CAPTION_H = 24;
constexpr int TAB_H = 20;  // the page tab of a property sheet
constexpr int TEXT_SIZE = 10;  // near the 8-point font the dialog units are made for

struct binding {
  dialog_model* dialog;
  control_model* control;
};

struct fltk_dialog_record {
  Fl_Double_Window* window = nullptr;
  std::deque<binding> bindings;
  std::deque<std::basic_string<unsigned char>> pictures;
  std::deque<std::unique_ptr<Fl_RGB_Image>> images;
  int body_y = 0;  // top of the controls inside the window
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

// Enter presses OK and Escape or the close button Cancel, as in the device's dialogs.
class dialog_window : public Fl_Double_Window {
 public:
  dialog_window(int w, int h, dialog_model* dialog) : Fl_Double_Window(w, h), dialog_(dialog) {
    callback(on_close, dialog);
  }

 private:
  int handle(int event) override {
    if (event == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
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

void on_input(Fl_Widget* w, void* data) {
  auto* b = static_cast<binding*>(data);
  std::u16string text = utf8_to_wide(static_cast<Fl_Input*>(w)->value());
  if (text != b->control->text) dialog_user_text(b->dialog, b->control, text);
}

void on_combo(Fl_Widget* w, void* data) {
  auto* b = static_cast<binding*>(data);
  std::u16string text = utf8_to_wide(static_cast<Fl_Input_Choice*>(w)->value());
  if (text != b->control->text) dialog_user_text(b->dialog, b->control, text);
}

void on_combo_item(Fl_Widget* w, void* data) {
  auto* b = static_cast<binding*>(w->parent()->user_data());
  dialog_user_select(b->dialog, b->control, static_cast<int>(reinterpret_cast<intptr_t>(data)));
}

void on_list(Fl_Widget* w, void* data) {
  auto* b = static_cast<binding*>(data);
  int line = static_cast<Fl_Hold_Browser*>(w)->value();
  if (line > 0) dialog_user_select(b->dialog, b->control, line - 1);
  static_cast<Fl_Hold_Browser*>(w)->value(b->control->selection + 1);
}

// Menu labels treat '/', '\\', '&' and a leading '_' as markup: escape them.
std::string menu_label(const std::u16string& text) {
  std::string out;
  std::string plain = utf8(text);
  for (size_t i = 0; i < plain.size(); i++) {
    char c = plain[i];
    if (c == '/' || c == '\\' || (c == '_' && i == 0)) out += '\\';
    if (c == '&') out += '&';
    out += c;
  }
  return out;
}

void fill_combo(Fl_Input_Choice* combo, binding* b) {
  combo->clear();
  for (size_t i = 0; i < b->control->items.size(); i++)
    combo->menubutton()->add(menu_label(b->control->items[i]).c_str(), 0, on_combo_item,
                             reinterpret_cast<void*>(static_cast<intptr_t>(i)));
}

void open_drop_down(void* data) {
  auto* combo = static_cast<Fl_Input_Choice*>(data);
  auto* b = static_cast<binding*>(combo->user_data());
  if (combo->menubutton()->size() > 1 && combo->visible_r()) combo->menubutton()->popup();
  b->control->dropped = 0;  // the list closes when the user is done with it
}

void write_widget(dialog_model* dialog, control_model* c) {
  auto* widget = static_cast<Fl_Widget*>(c->native);
  if (!widget) return;
  std::string text = utf8(c->text);
  switch (c->kind) {
    case CONTROL_CHECK_BOX:
      static_cast<Fl_Check_Button*>(widget)->value(c->checked);
      widget->copy_label(text.c_str());
      break;
    case CONTROL_EDIT: {
      auto* input = static_cast<Fl_Input*>(widget);
      if (text != input->value()) input->value(text.c_str());
      input->maximum_size(c->limit > 0 ? c->limit : 32767);
      break;
    }
    case CONTROL_COMBO_BOX: {
      auto* combo = static_cast<Fl_Input_Choice*>(widget);
      fill_combo(combo, static_cast<binding*>(combo->user_data()));
      if (text != combo->value()) combo->value(text.c_str());
      combo->input()->maximum_size(c->limit > 0 ? c->limit : 32767);
      Fl::remove_timeout(open_drop_down, combo);
      if (c->dropped && record_of(dialog)->window->shown()) Fl::add_timeout(0.0, open_drop_down, combo);
      break;
    }
    case CONTROL_LIST_BOX: {
      auto* list = static_cast<Fl_Hold_Browser*>(widget);
      list->clear();
      for (const std::u16string& item : c->items) list->add(utf8(item).c_str());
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
  widget->redraw();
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
      widget->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);  // our fonts run wider: no clipping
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
      widget = c->style & ES_PASSWORD ? new Fl_Secret_Input(x, y, w, h) : new Fl_Input(x, y, w, h);
      static_cast<Fl_Input*>(widget)->textsize(TEXT_SIZE);
      widget->when(FL_WHEN_CHANGED);
      widget->callback(on_input, b);
      break;
    case CONTROL_COMBO_BOX: {  // the template's height includes the list: the field is 13 units
      auto* combo = new Fl_Input_Choice(x, y, w, dialog_y_pixels(13));
      combo->textsize(TEXT_SIZE);
      combo->menubutton()->textsize(TEXT_SIZE);
      combo->when(FL_WHEN_CHANGED);
      combo->callback(on_combo, b);
      widget = combo;
      break;
    }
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
  c->native = widget;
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
  title->copy_label((" " + utf8(caption ? caption : u"")).c_str());
  title->size(width - button_w - 4, CAPTION_H);
  auto* strip = new Fl_Box(width - button_w - 4, 0, button_w + 4, CAPTION_H);
  strip->box(FL_FLAT_BOX);
  strip->color(title->color());
  // OK where the template asks for it (and on a sheet); a dialog without it still needs a
  // way out on a display without a window manager: a close button.
  auto* button = new Fl_Button(width - button_w - 3, 3, button_w, CAPTION_H - 6, with_ok ? "OK" : "X");
  button->labelsize(12);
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

void place(dialog_model* dialog, Fl_Window* window) {
  int ox = 0, oy = 0;
  Fl_Window* over = dialog->owner ? fltk_top_window(dialog->owner, &ox, &oy) : nullptr;
  int base_x = over ? over->x() + ox : 0, base_y = over ? over->y() + oy : 0;
  window->position(base_x + dialog->record.x, base_y + dialog->record.y);
}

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
  window->copy_label(utf8(dialog->sheet_caption ? dialog->sheet_caption : dialog->tpl->caption).c_str());
  window->set_modal();
  place(dialog, window);
  window->show();
  for (control_model& c : dialog->controls)
    if (c.kind == CONTROL_COMBO_BOX && c.dropped) write_widget(dialog, &c);
  int at_x = dialog->record.x, at_y = dialog->record.y;
  while (!dialog->ended && !platform_quit_pending() && window->shown()) {
    Fl::wait();
    if (at_x != dialog->record.x || at_y != dialog->record.y) {  // the procedure moved it
      at_x = dialog->record.x, at_y = dialog->record.y;
      place(dialog, window);
    }
  }
  for (control_model& c : dialog->controls) {
    if (c.kind == CONTROL_COMBO_BOX) Fl::remove_timeout(open_drop_down, c.native);
    c.native = nullptr;
  }
  dialog->native = nullptr;
  window->hide();
  Fl::delete_widget(window);  // deferred: a callback of it may be on the stack
  // The pictures must outlive the window until it is really deleted.
  static std::deque<std::unique_ptr<fltk_dialog_record>> retired;
  retired.push_back(std::move(record));
  if (retired.size() > 4) retired.pop_front();
}

void control_changed(dialog_model* dialog, control_model* control) {
  if (record_of(dialog)) write_widget(dialog, control);
}

int open_file(window_handle, std::u16string* path, size_t,
              const std::vector<std::pair<std::u16string, std::u16string>>& filters) {
  Fl::option(Fl::OPTION_FNFC_USES_GTK, false);  // GTK's chooser would stop our loop
  Fl_Native_File_Chooser chooser;
  chooser.type(Fl_Native_File_Chooser::BROWSE_FILE);
  std::string filter;
  for (const auto& f : filters) filter += utf8(f.first) + "\t" + utf8(f.second) + "\n";
  chooser.filter(filter.c_str());
  std::string proposed = utf8(*path);
  size_t slash = proposed.rfind('/');
  if (slash != std::string::npos) {
    chooser.directory(proposed.substr(0, slash + 1).c_str());
    chooser.preset_file(proposed.substr(slash + 1).c_str());
  } else if (!proposed.empty()) {
    chooser.preset_file(proposed.c_str());
  }
  if (chooser.show() != 0 || !chooser.filename() || !*chooser.filename()) return 0;
  *path = utf8_to_wide(chooser.filename());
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
    fltk_menu_bar_changed,
    fltk_menu_bar_destroyed,
};
