// SPDX-License-Identifier: Apache-2.0
// The FLTK backend: real windows on X11. Posted messages come in through one Fl::awake
// callback per empty-to-non-empty step of the core's queue, and one per batch while the
// queue stays full; timers are FLTK timeouts, so both keep running in every nested loop
// (message boxes, dialogs).
#include "platform/fltk/fltk_backend.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <sched.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "platform/fltk/fltk_dialog.h"
#include "platform/fltk/fltk_display.h"
#include "platform/fltk/fltk_internal.h"
#include "platform/text_output.h"

namespace {

// Posted messages are delivered a batch at a time, those queued when the batch begins, and
// one batch a turn of the loop. A batch that leaves messages behind has the loop's check ask
// for the next one, after the turn's input, timers and paint. FLTK runs every awake callback
// that is queued before it returns to them, and the worker queues one whenever it posts to
// an empty queue, as it does while a batch runs: a second callback in the same turn waits.
int next_batch_wanted = 0;
unsigned loop_turn = 0;
unsigned batch_turn = ~0u;

void on_awake(void*) {
  if (platform_quit_pending()) return;
  if (batch_turn == loop_turn) {
    // Asked again in the same turn (the loop's own call after Fl::wait): only messages
    // still queued want a next batch, or an idle loop would wake itself for ever.
    if (platform_posted_pending()) next_batch_wanted = 1;
    return;
  }
  batch_turn = loop_turn;
  int more = 0;
  platform_deliver_posted(&more);
  if (more) next_batch_wanted = 1;
}

int wake() {
  for (int attempt = 0; attempt < 100; attempt++) {
    if (Fl::awake(on_awake, nullptr) == 0) return 1;
    sched_yield();  // FLTK's awake ring is full: let the UI thread drain it
  }
  return 0;
}

// Runs once in every turn of every loop, before it waits: the turn's count, and the wake-up
// for the next batch.
void on_check(void*) {
  loop_turn++;
  if (!next_batch_wanted || platform_quit_pending()) return;
  next_batch_wanted = !wake();
}

void run_once(int block) {
  text_output_wait_ready();  // the toolkit's first text then finds the fonts loaded
  Fl::wait(block ? 1e20 : 0.0);
  // Covers a wake-up that failed even after its retries.
  on_awake(nullptr);
}

void on_timeout(void* data) {
  auto* timer = static_cast<timer_record*>(data);
  Fl::repeat_timeout(timer->period_ms / 1000.0, on_timeout, data);
  platform_fire_timer(timer);
}

void timer_started(timer_record* timer) {
  Fl::remove_timeout(on_timeout, timer);
  Fl::add_timeout(timer->period_ms / 1000.0, on_timeout, timer);
}

void timer_stopped(timer_record* timer) { Fl::remove_timeout(on_timeout, timer); }

void warp_pointer(window_handle window, int x, int y) {
  int ox, oy;
  Fl_Window* top = fltk_top_window(window, &ox, &oy);
  if (!top || !top->shown()) return;
  XWarpPointer(fl_display, None, fl_xid(top), 0, 0, 0, 0, ox + x, oy + y);
  XFlush(fl_display);
}

void beep() { fl_beep(); }

int screen_size(int* width, int* height) {
  int x, y;
  Fl::screen_xywh(x, y, *width, *height, 0);
  return *width > 0 && *height > 0;
}

void window_fullscreen(window_handle window) {
  if (!window || window->parent || !window->native) return;
  auto* top = static_cast<Fl_Window*>(static_cast<Fl_Widget*>(window->native));
  top->fullscreen();
  // Without a window manager FLTK makes a new borderless X window, which has no title yet.
  top->copy_label(window->title.c_str());
}

platform_backend fltk_record = {
    "fltk",
    fltk_window_created,
    fltk_window_destroyed,
    fltk_window_moved,
    fltk_window_shown,
    fltk_window_to_front,
    fltk_window_invalidated,
    fltk_paint_pixels,
    run_once,
    wake,
    timer_started,
    timer_stopped,
    fltk_message_box,
    fltk_cursor_changed,
    warp_pointer,
    beep,
    &fltk_dialogs,
    screen_size,
    window_fullscreen,
};

// A named display that refuses us may be an X server resetting after its last client left;
// it is asked again for about a second before the program goes on without it.
Display* open_named_display() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  for (int attempt = 0; attempt < 10; attempt++) {
    if (Display* display = XOpenDisplay(nullptr)) return display;
    timespec pause{0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  std::fprintf(stderr, "orvin-rd: cannot open display %s; running without a window\n", name);
  return nullptr;
}

// The atoms the toolkit asks for one by one while it opens the display and makes the first
// window, a round trip each; asked for together first, they come from Xlib's atom cache.
void intern_toolkit_atoms(Display* display) {
  static const char* const names[] = {
      "WM_DELETE_WINDOW", "WM_PROTOCOLS", "_MOTIF_WM_HINTS", "TARGETS", "CLIPBOARD",
      "TIMESTAMP", "PRIMARY_TIMESTAMP", "CLIPBOARD_TIMESTAMP", "XdndAware", "XdndSelection",
      "XdndEnter", "XdndTypeList", "XdndPosition", "XdndLeave", "XdndDrop", "XdndStatus",
      "XdndActionCopy", "XdndFinished", "text/uri-list", "text/plain;charset=UTF-8",
      "text/plain;charset=utf-8", "text/plain", "TEXT", "COMPOUND_TEXT", "UTF8_STRING",
      "image/bmp", "image/png", "INCR", "_NET_WM_PID", "_NET_WM_NAME", "_NET_WM_ICON_NAME",
      "_NET_SUPPORTING_WM_CHECK", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN",
      "_NET_WM_FULLSCREEN_MONITORS", "_NET_WORKAREA", "_NET_WM_ICON", "_NET_ACTIVE_WINDOW"};
  Atom atoms[std::size(names)];
  XInternAtoms(display, const_cast<char**>(names), static_cast<int>(std::size(names)), False,
               atoms);
}

}  // namespace

platform_backend* fltk_backend_create() {
  // The fonts are read while the display is opened and the windows are made. Without
  // windows nothing is read ahead: a status line is the first text, and a thread of its own
  // would only move the wait.
  text_output_preload_toolkit_fonts();
  // fl_open_display() ends the program when there is no display; try it ourselves first.
  Display* display = open_named_display();
  if (!display) return nullptr;
  intern_toolkit_atoms(display);
  fl_open_display(display);
  fltk_watch_display(display);
  Fl::visual(FL_RGB);
  Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
  Fl::lock();  // before any worker thread posts
  Fl::add_check(on_check, nullptr);
  return &fltk_record;
}
