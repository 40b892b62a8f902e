// The program's two windows, main window "RD" and its child "ClientWnd" (id 102), routed
// through constant message tables, and the run from start-up to shutdown.
#pragma once

#include "platform/platform.h"

constexpr int CLIENT_WINDOW_ID = 102;
constexpr uintptr_t EXIT_AFTER_TIMER_ID = 2;

// The client window's procedure: its message table (the input tests drive it).
lresult client_window_procedure(window_handle window, uint32_t message, wparam w, lparam l);

// Start-up, the message loop and shutdown, in their fixed order (UI thread, once).
// choose_backend, when given, chooses the backend once the single-instance check passed
// and the connection named on the command line is opened ahead; without it the backend is
// chosen already. Returns the exit code: 0 when another copy runs (it was asked to come
// forward), 1 or 2 when class "RD" or "ClientWnd" cannot be registered, 16 when the main
// window cannot be created, otherwise the quit code.
int run_program(void (*choose_backend)() = nullptr);

