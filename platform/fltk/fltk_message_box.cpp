// SPDX-License-Identifier: Apache-2.0
// Message boxes as modal FLTK windows. The box waits in Fl::wait(), so the timers and the
// posted messages (FLTK timeouts and awake callbacks) keep running while it is open.
#include <FL/Fl.H>
#include <algorithm>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include "platform/fltk/fltk_dialog.h"
#include "platform/fltk/fltk_internal.h"

namespace {

struct box_state {
  Fl_Window* window;
  Fl_Widget* second;  // Cancel or No
  int first_answer, second_answer;
  int answer;
};

void on_button(Fl_Widget* button, void* data) {
  auto* state = static_cast<box_state*>(data);
  state->answer = button == state->second ? state->second_answer : state->first_answer;
  state->window->hide();
}

void on_window_close(Fl_Widget*, void* data) {  // close button or Escape: Cancel or No
  auto* state = static_cast<box_state*>(data);
  state->answer = state->second_answer;
  state->window->hide();
}

// The window a box is centred on: its owner's, else the program's main window (its one
// top-level window that is not modal); null when neither is shown.
Fl_Window* centre_window(window_handle owner) {
  Fl_Window* over = owner ? fltk_top_window(owner, nullptr, nullptr) : nullptr;
  if (over && over->shown()) return over;
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    if (!w->parent() && !w->modal() && !w->non_modal() && w->shown()) return w;
  return nullptr;
}

// 300 pixels, or the screen's width where it is narrower (a long text wraps onto more lines).
int box_width(Fl_Window* over) {
  int sx, sy, sw, sh;
  Fl::screen_work_area(sx, sy, sw, sh, over ? over->x() : 0, over ? over->y() : 0);
  return std::min(300, sw);
}

// Centred on that window, or on the screen without one; kept on the screen.
void centre(Fl_Window* box, Fl_Window* over) {
  int sx, sy, sw, sh;
  Fl::screen_work_area(sx, sy, sw, sh, over ? over->x() : 0, over ? over->y() : 0);
  int cx = over ? over->x() + over->w() / 2 : sx + sw / 2;
  int cy = over ? over->y() + over->h() / 2 : sy + sh / 2;
  int x = std::clamp(cx - box->w() / 2, sx, std::max(sx, sx + sw - box->w()));
  int y = std::clamp(cy - box->h() / 2, sy, std::max(sy, sy + sh - box->h()));
  box->position(x, y);
}

// The button Return presses is drawn as such.
Fl_Button* make_button(int x, int y, int w, int h, const char* label, int is_default) {
  if (is_default) return new Fl_Return_Button(x, y, w, h, label);
  return new Fl_Button(x, y, w, h, label);
}

}  // namespace

int fltk_message_box(window_handle owner, const std::string& text, const std::string& caption,
                     uint32_t flags) {
  if (platform_display_is_lost()) {  // nowhere to show it: said on stderr, closed unanswered
    platform_print_box(caption, text);
    uint32_t buttons = flags & 0x0F;
    return buttons == MB_YESNO ? IDNO : buttons == MB_OKCANCEL ? IDCANCEL : IDOK;
  }
  constexpr int MARGIN = 12, ICON = 34, BUTTON_W = 80, BUTTON_H = 28;
  Fl_Window* over = centre_window(owner);
  const int WIDTH = box_width(over);
  fl_font(FL_HELVETICA, 14);
  int text_w = WIDTH - 3 * MARGIN - ICON, text_h = 0;
  fl_measure(text.c_str(), text_w, text_h, 0);
  text_w = WIDTH - 3 * MARGIN - ICON;
  int height = MARGIN + std::max(text_h, ICON) + MARGIN + BUTTON_H + MARGIN;
  Fl_Window* window = new Fl_Window(WIDTH, height);
  window->copy_label(caption.c_str());
  box_state state{window, nullptr, IDOK, IDCANCEL, IDOK};
  Fl_Box* icon = new Fl_Box(MARGIN, MARGIN, ICON, ICON, (flags & 0xF0) == MB_ICONWARNING ? "!" : "i");
  icon->box(FL_THIN_UP_BOX);
  icon->labelsize(22);
  icon->labelfont(FL_TIMES_BOLD);
  icon->labelcolor((flags & 0xF0) == MB_ICONWARNING ? FL_RED : FL_BLUE);
  Fl_Box* message = new Fl_Box(2 * MARGIN + ICON, MARGIN, text_w, std::max(text_h, ICON));
  message->copy_label(text.c_str());
  message->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_WRAP);
  message->labelsize(14);
  int yes_no = (flags & 0x0F) == MB_YESNO;
  int two = yes_no || (flags & 0x0F) == MB_OKCANCEL;
  int second_default = two && (flags & MB_DEFBUTTON2);
  if (yes_no) {
    state.first_answer = IDYES;
    state.second_answer = state.answer = IDNO;
  }
  int x = WIDTH - MARGIN - BUTTON_W;
  int y = height - MARGIN - BUTTON_H;
  if (two) {
    state.second = make_button(x, y, BUTTON_W, BUTTON_H, yes_no ? "No" : "Cancel", second_default);
    state.second->callback(on_button, &state);
    x -= BUTTON_W + MARGIN;
  }
  Fl_Button* first = make_button(x, y, BUTTON_W, BUTTON_H, yes_no ? "Yes" : "OK", !second_default);
  first->callback(on_button, &state);
  window->end();
  window->callback(on_window_close, &state);
  window->set_modal();
  centre(window, over);
  window->show();
  fltk_take_keys(window);
  while (window->shown() && !platform_quit_pending()) Fl::wait();
  window->hide();
  delete window;
  return two ? state.answer : IDOK;
}
