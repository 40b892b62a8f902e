// Message boxes as modal FLTK windows. The box waits in Fl::wait(), so the timers and the
// posted messages (FLTK timeouts and awake callbacks) keep running while it is open.
#include <FL/Fl.H>
#include <algorithm>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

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

// The button Return presses is drawn as such.
Fl_Button* make_button(int x, int y, int w, int h, const char* label, int is_default) {
  if (is_default) return new Fl_Return_Button(x, y, w, h, label);
  return new Fl_Button(x, y, w, h, label);
}

}  // namespace

int fltk_message_box(window_handle owner, const std::string& text, const std::string& caption,
                     uint32_t flags) {
  constexpr int WIDTH = 300, MARGIN = 12, ICON = 34, BUTTON_W = 80, BUTTON_H = 28;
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
  int ox, oy;
  Fl_Window* over = owner ? fltk_top_window(owner, &ox, &oy) : nullptr;
  if (over && over->shown())
    window->position(over->x() + (over->w() - WIDTH) / 2, over->y() + (over->h() - height) / 2);
  window->show();
  while (window->shown() && !platform_quit_pending()) Fl::wait();
  window->hide();
  delete window;
  return two ? state.answer : IDOK;
}
