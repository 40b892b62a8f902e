// SPDX-License-Identifier: Apache-2.0
// Between the platform core and its backends (headless, FLTK). The core owns the window
// records, the posted-message queue, the timers and the update rectangles; a backend gives
// them a display (or none) and runs one turn of the event loop. UI thread only, except
// where a comment says otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Paint pacing: a window is painted at most once a frame (about 60 Hz). An update after a
// quiet frame is painted at once; one that follows a paint closely waits for the frame's end.
// An expedited update is painted at once and leaves the frame where it was.
constexpr int64_t PAINT_FRAME_MS = 16;

struct window_class_record {
  std::string name;
  uint32_t style = 0;
  window_procedure procedure = nullptr;
};

struct window_record {
  const window_class_record* cls = nullptr;
  std::string title;
  window_handle parent = nullptr;
  int x = 0, y = 0, width = 0, height = 0;  // child: inside the parent's client area
  int control_id = 0;
  int alive = 1;
  int visible = 1;
  rect update{0, 0, 0, 0};  // accumulated, empty when nothing is pending
  int update_pending = 0;
  int update_erase = 0;
  int update_expedited = 0;  // painted at once, outside the frame count (expedite_update)
  rect paint_area{0, 0, 0, 0};  // what paint_begin reports during WM_PAINT
  int64_t last_paint_ms = -PAINT_FRAME_MS;  // monotonic; never painted: due at once
  int paint_count = 0;                      // WM_PAINT sent through the core (tests read it)
  void* native = nullptr;       // the backend's widget
  uintptr_t user_data = 0;      // free for the layer above the core (dialog models)
};

struct timer_record {
  window_handle window = nullptr;
  uintptr_t id = 0;
  unsigned period_ms = 0;
  int64_t due_ms = 0;  // monotonic clock
};

struct platform_backend {
  const char* name;
  // A native widget for a new window (after the record is filled, before WM_CREATE).
  // 0 means the window cannot be created.
  int (*window_created)(window_handle window);
  void (*window_destroyed)(window_handle window);
  void (*window_moved)(window_handle window);
  void (*window_shown)(window_handle window);
  void (*window_to_front)(window_handle window);
  // The window's update rectangle grew: arrange for a paint_window call.
  void (*window_invalidated)(window_handle window, const rect& area);
  void (*paint_pixels)(window_handle window, int x, int y, int width, int height,
                       const uint32_t* pixels, int stride_pixels);
  // One turn of the loop: deliver what is due (posted messages, timers, paints, input);
  // with block = 1 wait until something is.
  void (*run_once)(int block);
  // Any thread: the posted queue went from empty to non-empty. 0 when the wake-up failed
  // (the core then retries on the next post).
  int (*wake)();
  void (*timer_started)(timer_record* timer);  // also when a running timer is set again
  void (*timer_stopped)(timer_record* timer);
  // Shows a modal box (texts UTF-8) and returns IDOK or IDCANCEL; keeps the loop running.
  int (*message_box)(window_handle owner, const std::string& text, const std::string& caption,
                     uint32_t flags);
  void (*cursor_changed)();  // what is shown changed: read platform_cursor for it
  void (*warp_pointer)(window_handle window, int x, int y);
  void (*beep)();
  // Dialogs, popup menus and the menu bar (platform/dialog_model.h); null: as headless.
  const struct dialog_backend* dialogs;
  // The screen's size; 0 when there is no screen.
  int (*screen_size)(int* width, int* height);
  // Shows a top-level window over the whole screen, without decorations (on 1), or as it
  // was before (on 0).
  void (*window_fullscreen)(window_handle window, int on);
  // The record's title changed.
  void (*window_titled)(window_handle window);
  // Keyboard focus to the window (set_focus); the backend posts WM_SETFOCUS/WM_KILLFOCUS.
  void (*window_focus)(window_handle window);
  // The keyboard grab on (1) or off (0); 1 when it holds (see set_keyboard_grab).
  int (*keyboard_grab)(window_handle window, int on);
  // 1 while the lock key vk is on.
  int (*key_toggled)(uint32_t vk);
};

platform_backend* platform_current_backend();

// ---- Core services for the backends ----------------------------------------------------
// A box shown where there is no screen: "orvin-rd: CAPTION: TEXT" on standard error, each
// further line of the text after "orvin-rd: " too, so every line has the program's form.
void platform_print_box(const std::string& caption, const std::string& text);
// The backend lost its display (UI thread): the program's handler is told, once.
void platform_display_lost();

int64_t platform_monotonic_ms();
// Delivers the messages that were queued when the call began. Returns 1 when it delivered
// any; *more is set when messages are still queued afterwards.
int platform_deliver_posted(int* more);
// 1 while posted messages wait to be delivered (any thread).
int platform_posted_pending();
// Delivers WM_TIMER for each timer that is due at now_ms (headless clock); 1 when any.
int platform_fire_due_timers(int64_t now_ms);
// Deadline (monotonic ms) of the next timer, or -1 when there is none.
int64_t platform_next_timer_due();
// Delivers WM_TIMER for one timer (FLTK timeout callback).
void platform_fire_timer(timer_record* timer);
// When the window's pending update is due for its paint (monotonic ms): one frame after its
// previous paint, 0 when it was never painted; -1 when nothing is pending.
int64_t platform_paint_due(window_handle window);
// Paints every window whose update is due at now_ms (headless); 1 when any.
int platform_paint_due_windows(int64_t now_ms);
// The earliest paint deadline of all windows, -1 when no update is pending.
int64_t platform_next_paint_due();
// The loop's next deadline: the earlier of the next timer and the next paint; -1: none.
int64_t platform_next_deadline();
// Sends WM_ERASEBKGND (if asked for) and WM_PAINT with the update rectangle; whole = 1
// adds the whole client area (an expose).
void platform_paint_window(window_handle window, int whole);
// Waits until a message is posted or the deadline (-1: none) passes.
void platform_wait_for_post(int64_t deadline_ms);
int platform_quit_pending();
// Runs nested turns of the loop until *done is set or a quit is posted (modal boxes).
void platform_run_nested(const int* done);
int platform_window_alive(window_handle window);
// Delivers a message as posted input from the backend (mouse, keys, close button).
void platform_post_input(window_handle window, uint32_t message, wparam w, lparam l);

struct platform_cursor_record {
  int wait = 0;        // the wait cursor is shown
  int show_count = 0;  // shown while >= 0
  int x = 0, y = 0;    // last position set, client coordinates of `window`
  window_handle window = nullptr;
  int beeps = 0;
};
extern platform_cursor_record platform_cursor;  // the one pointer shape of the process
