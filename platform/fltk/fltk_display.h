// SPDX-License-Identifier: Apache-2.0
// The FLTK backend's watch over its X connection: its loss ends the program in order
// (platform_display_lost) instead of inside Xlib. UI thread.
#pragma once

#include <X11/Xlib.h>

// After the display is opened and handed to FLTK (whose own handlers it replaces); the
// toolkit's warnings and errors then go to stderr in the program's form too.
void fltk_watch_display(Display* display);
