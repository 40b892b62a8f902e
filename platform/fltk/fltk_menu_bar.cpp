// SPDX-License-Identifier: Apache-2.0
// The menu bar as a 26-pixel child window at the bottom of the main window: the "File"
// drop-down, then the image buttons. Being a window of its own, the desktop painted below
// it never draws over it. Buttons hand the keyboard focus back to where it was, so keys
// keep going to the desktop.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_RGB_Image.H>

#include <deque>
#include <memory>

#include "platform/dialog_model.h"
#include "platform/fltk/fltk_dialog.h"
#include "platform/fltk/fltk_internal.h"

namespace {

// The drop-down and the eight image buttons (16-pixel images) fit a 240-pixel wide screen.
constexpr int FILE_W = 44;
constexpr int BUTTON_W = 24;
static_assert(FILE_W + 8 * BUTTON_W <= 240, "the bar fits the narrowest screen");

class file_button;

struct fltk_bar_record {
  Fl_Double_Window* window = nullptr;
  file_button* file = nullptr;      // the drop-down; it also anchors the other popups
  std::vector<Fl_Button*> buttons;  // index 1.. of the model; 0 is the drop-down
  std::deque<std::string> tooltips;  // FLTK keeps pointers to them
  std::deque<std::basic_string<unsigned char>> pictures;
  std::deque<std::unique_ptr<Fl_RGB_Image>> images;
  int images_made = 0;
};

fltk_bar_record* record_of(menu_bar_model* bar) {
  return static_cast<fltk_bar_record*>(bar->native);
}

struct tap {
  menu_bar_model* bar;
  size_t index;
};
std::deque<tap> taps;  // callback data, stable

class bar_button : public Fl_Button {
 public:
  bar_button(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {}
  int handle(int event) override {
    Fl_Widget* keep = Fl::focus();
    int used = Fl_Button::handle(event);
    if (keep && keep != this && Fl::focus() == this) Fl::focus(keep);
    return used;
  }
};

// Opens the menu just above the bar at x (FLTK moves it onto the screen where it does not
// fit); anchor is any menu widget of the bar, to which the position is relative.
uintptr_t popup_above(Fl_Menu_* anchor, int x, menu_handle menu) {
  std::vector<std::string> labels;
  std::vector<Fl_Menu_Item> items = fltk_menu_items(menu, &labels);
  if (items.size() < 2) return 0;
  int height = 0;
  for (const Fl_Menu_Item* m = items.data(); m->text; m = m->next())
    height += 22 + (m->flags & FL_MENU_DIVIDER ? 2 : 0);
  const Fl_Menu_Item* picked = items[0].pulldown(x, anchor->y() - height - 8, 0, 0, nullptr, anchor);
  return picked ? reinterpret_cast<uintptr_t>(picked->user_data_) : 0;
}

// The drop-down: the owner hears WM_INITMENUPOPUP first (check marks), then the menu
// opens above the bar, and the chosen item goes to the owner.
class file_button : public Fl_Menu_Button {
 public:
  file_button(int x, int y, int w, int h, menu_bar_model* bar)
      : Fl_Menu_Button(x, y, w, h), bar_(bar) {}
  int handle(int event) override {
    if (event != FL_PUSH) return event == FL_RELEASE ? 1 : Fl_Menu_Button::handle(event);
    menu_bar_user_tap(bar_, 0);
    menu_handle menu = reinterpret_cast<menu_handle>(bar_->buttons.empty() ? 0 : bar_->buttons[0].data);
    if (!menu || !bar_->native) return 1;
    menu_user_choice(menu, popup_above(this, x(), menu), bar_->owner);
    return 1;
  }

 private:
  menu_bar_model* bar_;
};

void on_tap(Fl_Widget*, void* data) {
  auto* t = static_cast<tap*>(data);
  menu_bar_user_tap(t->bar, t->index);
}

void add_missing_buttons(menu_bar_model* bar, fltk_bar_record* r) {
  for (size_t i = r->buttons.size() + 1; i < bar->buttons.size(); i++) {
    int x = FILE_W + static_cast<int>(i - 1) * BUTTON_W;
    r->window->begin();
    auto* button = new bar_button(x, 1, BUTTON_W - 2, MENU_BAR_HEIGHT - 2);
    r->window->end();
    button->box(FL_FLAT_BOX);
    button->down_box(FL_DOWN_BOX);
    button->clear_visible_focus();
    taps.push_back({bar, i});
    button->callback(on_tap, &taps.back());
    if (!bar->buttons[i].tooltip.empty()) {
      r->tooltips.push_back(wide_to_utf8(bar->buttons[i].tooltip));
      button->tooltip(r->tooltips.back().c_str());
    }
    r->buttons.push_back(button);
  }
}

void update_images(menu_bar_model* bar, fltk_bar_record* r) {
  if (!bar->strip.pixels || r->images_made) return;
  int side = bar->strip.height;
  for (int i = 0; i < bar->image_count; i++) {
    r->pictures.emplace_back();
    r->images.emplace_back(fltk_strip_image(bar->strip, i * side, side, side, &r->pictures.back()));
  }
  r->images_made = 1;
}

}  // namespace

int fltk_menu_bar_created(menu_bar_model* bar) {
  Fl_Window* top = fltk_top_window(bar->owner, nullptr, nullptr);
  if (!top) return 0;
  auto* r = new fltk_bar_record;
  Fl_Group::current(nullptr);
  r->window = new Fl_Double_Window(0, top->h() - MENU_BAR_HEIGHT, top->w(), MENU_BAR_HEIGHT);
  r->window->color(FL_LIGHT2);
  r->window->box(FL_THIN_UP_BOX);
  auto* file = new file_button(1, 1, FILE_W - 2, MENU_BAR_HEIGHT - 2, bar);
  file->box(FL_FLAT_BOX);
  file->clear_visible_focus();
  file->copy_label(bar->buttons.empty() ? "" : wide_to_utf8(bar->buttons[0].label).c_str());
  file->labelsize(13);
  file->tooltip("File menu");
  r->file = file;
  r->window->end();
  top->add(r->window);
  if (top->shown()) r->window->show();
  bar->native = r;
  return 1;
}

void fltk_menu_bar_changed(menu_bar_model* bar) {
  fltk_bar_record* r = record_of(bar);
  if (!r || !platform_window_alive(bar->owner)) return;  // the owner's window took the bar along
  add_missing_buttons(bar, r);
  update_images(bar, r);
  for (size_t i = 0; i < r->buttons.size(); i++) {
    const bar_button_model& model = bar->buttons[i + 1];
    Fl_Button* button = r->buttons[i];
    if (model.image >= 0 && static_cast<size_t>(model.image) < r->images.size())
      button->image(r->images[model.image].get());
    button->value(model.style == TBSTYLE_CHECK && model.checked);
    button->redraw();
  }
}

uintptr_t fltk_menu_bar_popup(menu_bar_model* bar, size_t index, menu_handle menu) {
  fltk_bar_record* r = record_of(bar);
  if (!r || !platform_window_alive(bar->owner) || index == 0 || index > r->buttons.size()) return 0;
  return popup_above(r->file, r->buttons[index - 1]->x(), menu);
}

void fltk_menu_bar_destroyed(menu_bar_model* bar) {
  fltk_bar_record* r = record_of(bar);
  bar->native = nullptr;
  if (!r) return;
  if (platform_window_alive(bar->owner)) {
    if (r->window->parent()) r->window->parent()->remove(r->window);
    Fl::delete_widget(r->window);
  }
  // The pictures stay: a deferred deletion may still draw them once.
}
