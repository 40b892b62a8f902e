// SPDX-License-Identifier: Apache-2.0
// Losing the X server: an I/O error on the connection (the server ended, or it closed our
// connection) is not the end of the process. Xlib's own handling prints a line and calls
// exit() from inside whatever call met the error, which runs the static destructors under
// live threads and never saves anything. Here the error handler only reports, and the exit
// handler (libX11 1.7 and later) tells the program and returns into Xlib, which from then
// on treats the connection as dead: its calls return at once, nothing is read or written.
// The program then ends through its ordinary shutdown.
#include "platform/fltk/fltk_display.h"

#include <FL/Fl.H>
#include <X11/Xlib.h>

#include <cstdarg>
#include <cstdio>

#include "platform/backend.h"

namespace {

// The toolkit's own warnings and errors (an X protocol error, say) in the program's form.
void toolkit_message(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::fputs("orvin-rd: ", stderr);
  std::vfprintf(stderr, format, arguments);
  std::fputc('\n', stderr);
  va_end(arguments);
}

int on_io_error(Display* display) {
  std::fprintf(stderr, "orvin-rd: the display %s was lost; ending\n", DisplayString(display));
  return 0;
}

// The connection stays readable at its end: FLTK must stop waiting on it, or its loop would
// wake for it on every turn until the program has ended.
void on_io_error_exit(Display* display, void*) {
  Fl::remove_fd(ConnectionNumber(display));
  platform_display_lost();
}

}  // namespace

void fltk_watch_display(Display* display) {
  Fl::warning = toolkit_message;
  Fl::error = toolkit_message;
  XSetIOErrorHandler(on_io_error);
  XSetIOErrorExitHandler(display, on_io_error_exit, nullptr);
}
