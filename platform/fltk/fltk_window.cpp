// SPDX-License-Identifier: Apache-2.0
// The widgets behind window records: a double-buffered FLTK window for a top-level record,
// a plain widget inside it for a child. Drawing happens in draw(), where the core sends
// WM_ERASEBKGND/WM_PAINT with the update rectangle; updates within a frame of the last paint
// wait for the frame's end (platform/backend.h); mouse and keys are posted as messages.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "platform/fltk/fltk_internal.h"

namespace {

window_handle drawing_window = nullptr;  // the record whose draw() runs now

// The most pixel bytes one image call hands FLTK (and FLTK keeps a buffer of).
constexpr int DRAW_BAND_BYTES = 128 * 1024;

lparam point(int x, int y) { return (x & 0xFFFF) | ((y & 0xFFFF) << 16); }

constexpr wparam MK_LBUTTON = 1;

// Stylus semantics: the left button only, moves only while it is down.
int deliver_mouse(window_handle window, Fl_Widget* widget, int event, int origin_x, int origin_y) {
  if (!platform_window_alive(window) || Fl::event_button() != FL_LEFT_MOUSE) return 0;
  lparam at = point(Fl::event_x() - origin_x, Fl::event_y() - origin_y);
  if (event == FL_PUSH) {
    if (Fl::focus() != widget) widget->take_focus();
    int double_tap = (window->cls->style & CS_DBLCLKS) && (Fl::event_clicks() & 1);
    post_message(window, double_tap ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, at);
  } else if (event == FL_DRAG) {
    post_message(window, WM_MOUSEMOVE, MK_LBUTTON, at);
  } else if (event == FL_RELEASE) {
    post_message(window, WM_LBUTTONUP, 0, at);
  } else {
    return 0;
  }
  return 1;
}

void paint(window_handle window, int whole) {
  window_handle outer = drawing_window;
  drawing_window = window;
  platform_paint_window(window, whole);
  drawing_window = outer;
}

class top_window : public Fl_Double_Window {
 public:
  top_window(window_handle record)
      : Fl_Double_Window(record->x, record->y, record->width, record->height), record_(record) {
    copy_label(record->title.c_str());
    xclass("orvin-rd");
    color(FL_BLACK);  // what no child covers for a moment while the size changes
    end();
    callback(on_close, record);
    // Resizable by the user down to the minimum; the children are laid out by resize()
    // below and by the window's owner on WM_SIZE, not stretched by FLTK.
    resizable(nullptr);
    size_range(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT, 0, 0);
  }
  window_handle record() const { return record_; }

  // A new size from the window manager, the screen or a move of the record: the bar's
  // window (a subwindow) keeps its height on the bottom edge at the full width, its buttons
  // where they are; the record learns the size and its owner gets WM_SIZE to lay out the
  // child windows before the next draw.
  void resize(int X, int Y, int W, int H) override {
    Fl_Double_Window::resize(X, Y, W, H);
    for (int i = 0; i < children(); i++) {
      Fl_Window* sub = child(i)->as_window();
      if (!sub) continue;
      sub->resizable(nullptr);
      sub->resize(0, H - sub->h(), W, sub->h());
    }
    if (!platform_window_alive(record_)) return;
    record_->x = X;
    record_->y = Y;
    if (record_->width == W && record_->height == H) return;  // set_window_position's own
    record_->width = W;
    record_->height = H;
    send_message(record_, WM_SIZE, 0, (W & 0xFFFF) | ((H & 0xFFFF) << 16));
    redraw();
  }

 private:
  void draw() override {
    Fl_Double_Window::draw();
    if (platform_window_alive(record_) && (record_->update_pending || (damage() & FL_DAMAGE_ALL)))
      paint(record_, damage() & FL_DAMAGE_ALL);
  }
  int handle(int event) override {
    int used = Fl_Double_Window::handle(event);
    if (used) return used;
    if (event == FL_KEYDOWN || event == FL_KEYUP) return fltk_deliver_key(record_, event);
    if (event == FL_PUSH || event == FL_DRAG || event == FL_RELEASE)
      return deliver_mouse(record_, this, event, 0, 0);
    return 0;
  }
  // The close button asks the window to close; Escape, FLTK's other way here, does not.
  static void on_close(Fl_Widget*, void* data) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    post_message(static_cast<window_handle>(data), WM_CLOSE, 0, 0);
  }
  window_handle record_;
};

class child_widget : public Fl_Widget {
 public:
  child_widget(window_handle record, int x, int y)
      : Fl_Widget(x, y, record->width, record->height), record_(record) {}

 private:
  void draw() override {
    if (platform_window_alive(record_)) paint(record_, damage() & FL_DAMAGE_ALL);
  }
  int handle(int event) override {
    switch (event) {
      case FL_FOCUS:
      case FL_UNFOCUS:
        return 1;
      case FL_KEYDOWN:
      case FL_KEYUP:
        return fltk_deliver_key(record_, event);
      case FL_PUSH:
      case FL_DRAG:
      case FL_RELEASE:
        return deliver_mouse(record_, this, event, x(), y());
      default:
        return Fl_Widget::handle(event);
    }
  }
  window_handle record_;
};

Fl_Widget* widget_of(window_handle window) {
  return window ? static_cast<Fl_Widget*>(window->native) : nullptr;
}

void damage_area(window_handle window, Fl_Widget* widget, const rect& area) {
  int ox = window->parent ? widget->x() : 0, oy = window->parent ? widget->y() : 0;
  widget->damage(FL_DAMAGE_USER1, ox + area.left, oy + area.top, area.right - area.left,
                 area.bottom - area.top);
}

double seconds_until(int64_t due_ms) {
  return static_cast<double>(due_ms - platform_monotonic_ms()) / 1000.0;
}

// The frame after the window's last paint is over: its collected update becomes damage,
// which FLTK draws at the end of this turn. Early (an expose painted since): wait again.
void on_paint_due(void* data) {
  auto* window = static_cast<window_handle>(data);
  Fl_Widget* widget = widget_of(window);
  int64_t due = platform_paint_due(window);
  if (!widget || due < 0) return;
  if (due > platform_monotonic_ms())
    Fl::repeat_timeout(seconds_until(due), on_paint_due, data);
  else
    damage_area(window, widget, window->update);
}

}  // namespace

Fl_Window* fltk_top_window(window_handle window, int* offset_x, int* offset_y) {
  int ox = 0, oy = 0;
  while (window && window->parent) {
    ox += window->x;
    oy += window->y;
    window = window->parent;
  }
  if (offset_x) *offset_x = ox;
  if (offset_y) *offset_y = oy;
  return window ? static_cast<Fl_Window*>(window->native) : nullptr;
}

int fltk_window_created(window_handle window) {
  if (!window->parent) {
    window->native = static_cast<Fl_Widget*>(new top_window(window));
    return 1;
  }
  int ox, oy;
  Fl_Window* top = fltk_top_window(window, &ox, &oy);
  if (!top) return 0;
  auto* child = new child_widget(window, ox, oy);
  window->native = static_cast<Fl_Widget*>(child);
  top->add(child);
  if (!Fl::focus() || Fl::focus() == top) child->take_focus();  // keys go to the first child
  top->redraw();
  return 1;
}

void fltk_window_destroyed(window_handle window) {
  Fl_Widget* widget = widget_of(window);
  if (!widget) return;
  window->native = nullptr;
  Fl::remove_timeout(on_paint_due, window);
  if (widget->parent()) widget->parent()->remove(widget);
  widget->hide();
  Fl::delete_widget(widget);  // deferred: we may be inside one of its callbacks
}

void fltk_window_moved(window_handle window) {
  Fl_Widget* widget = widget_of(window);
  if (!widget) return;
  int ox, oy;
  fltk_top_window(window, &ox, &oy);
  if (window->parent) {
    widget->resize(ox, oy, window->width, window->height);
    if (widget->window()) widget->window()->redraw();
  } else {
    widget->resize(window->x, window->y, window->width, window->height);
  }
}

void fltk_window_shown(window_handle window) {
  Fl_Widget* widget = widget_of(window);
  if (!widget) return;
  widget->show();
}

void fltk_window_to_front(window_handle window) {
  Fl_Window* top = fltk_top_window(window, nullptr, nullptr);
  if (top) top->show();  // raises a shown window
}

// Damage at once after a quiet frame; within a frame of the last paint the update is only
// collected, and one timeout at the frame's end turns it into damage.
void fltk_window_invalidated(window_handle window, const rect&) {
  Fl_Widget* widget = widget_of(window);
  if (!widget) return;
  int64_t due = platform_paint_due(window);
  // The paint takes the whole collected update, and FLTK shows only what was damaged: the
  // damage covers all of it, not only the newest piece.
  if (due <= platform_monotonic_ms())
    damage_area(window, widget, window->update);
  else if (!Fl::has_timeout(on_paint_due, window))
    Fl::add_timeout(seconds_until(due), on_paint_due, window);
}

void fltk_paint_pixels(window_handle window, int x, int y, int width, int height,
                       const uint32_t* pixels, int stride_pixels) {
  Fl_Widget* widget = widget_of(window);
  if (!widget) return;
  if (drawing_window != window) {
    // Only draw() may draw: outside it, ask for a paint of that area instead.
    rect area{x, y, x + width, y + height};
    invalidate_rect(window, &area, 0);
    return;
  }
  int ox = window->parent ? widget->x() : 0, oy = window->parent ? widget->y() : 0;
  if (fltk_shm_paint(ox + x, oy + y, width, height, pixels, stride_pixels)) return;
  // In bands: FLTK converts each call's pixels into a buffer of that size, which it keeps.
  int band = std::max(1, DRAW_BAND_BYTES / (width * 4));
  for (int row = 0; row < height; row += band)
    fl_draw_image(reinterpret_cast<const uchar*>(pixels + static_cast<size_t>(row) * stride_pixels),
                  ox + x, oy + y + row, width, std::min(band, height - row), 4, stride_pixels * 4);
}

void fltk_cursor_changed() {
  Fl_Cursor shape = platform_cursor.show_count < 0 ? FL_CURSOR_NONE
                    : platform_cursor.wait        ? FL_CURSOR_WAIT
                                                  : FL_CURSOR_DEFAULT;
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) w->cursor(shape);
}
