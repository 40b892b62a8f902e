// SPDX-License-Identifier: Apache-2.0
// The program's two windows, main window "RD" and its child "ClientWnd" (id 102), routed
// through constant message tables, and the run from start-up to shutdown.
#pragma once

#include "platform/platform.h"

constexpr int CLIENT_WINDOW_ID = 102;
constexpr uintptr_t EXIT_AFTER_TIMER_ID = 2;

// Start-up, the message loop and shutdown, in their fixed order (UI thread, once; the
// single-instance check has been made before). choose_backend, when given, chooses the
// backend once the connection named on the command line is opened ahead; without it the
// backend is chosen already. Returns the exit code: 1 or 2 when class "RD" or "ClientWnd"
// cannot be registered, 16 when the main window cannot be created, otherwise the quit code; a run that would end with
// 0 ends with EXIT_SETTINGS_NOT_SAVED when its settings could not be written back.
int run_program(void (*choose_backend)() = nullptr);
constexpr int EXIT_SETTINGS_NOT_SAVED = 78;

