// SPDX-License-Identifier: Apache-2.0
// Shared inside the FLTK backend (and its dialog and menu bar files): the widgets behind
// window records, key translation and the message box.
#pragma once

#include <FL/Fl_Window.H>

#include "platform/backend.h"

// The top-level FLTK window that shows `window` (itself or its ancestor's), and the
// offset of the window's client area inside it. Null when it has none.
Fl_Window* fltk_top_window(window_handle window, int* offset_x, int* offset_y);

// Window records <-> widgets.
int fltk_window_created(window_handle window);
void fltk_window_destroyed(window_handle window);
void fltk_window_moved(window_handle window);
void fltk_window_shown(window_handle window);
void fltk_window_to_front(window_handle window);
void fltk_window_invalidated(window_handle window, const rect& area);
void fltk_paint_pixels(window_handle window, int x, int y, int width, int height,
                       const uint32_t* pixels, int stride_pixels);
void fltk_cursor_changed();
// Inside draw(): the block at (x, y) of the drawable through shared memory (fltk_shm_paint.cpp);
// 0 when the X server offers no way for it, and nothing was drawn.
int fltk_shm_paint(int x, int y, int width, int height, const uint32_t* pixels, int stride_pixels);

// The key event in Fl::event_key()/Fl::event_text() as WM_KEYDOWN / WM_CHAR / WM_KEYUP
// posted to `window`. 1 when the event was for us.
int fltk_deliver_key(window_handle window, int event);

int fltk_message_box(window_handle owner, const std::string& text, const std::string& caption,
                     uint32_t flags);
