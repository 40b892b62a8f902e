// The main window's 200 ms timer (timer 1) and its duties, in their fixed order:
// disconnect, connection time-out, wait cursor, connection trigger, password typing.
#pragma once

#include "platform/platform.h"

constexpr uintptr_t MAIN_TIMER_ID = 1;
constexpr unsigned MAIN_TIMER_PERIOD_MS = 200;

// WM_TIMER handler of the main window (UI thread). Returns 0.
lresult on_timer(window_handle window, uint32_t message, wparam w, lparam l);

// Where the timer's password typing sends each byte: the character input, as if typed
// (tests put their own sink here; null: the password is not typed).
extern void (*password_char_sink)(uint8_t c);
