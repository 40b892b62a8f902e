// SPDX-License-Identifier: Apache-2.0
// The main window's 200 ms timer (timer 1) and its duties, in their fixed order:
// disconnect, connection time-out, wait cursor, connection trigger, password typing.
// The timer runs only while a duty has work, so a still program does not wake; whatever
// gives a duty work calls arm_main_timer, and the tick after the last work stops it.
#pragma once

#include <string>

#include "platform/platform.h"

constexpr uintptr_t MAIN_TIMER_ID = 1;
constexpr unsigned MAIN_TIMER_PERIOD_MS = 200;

// WM_TIMER handler of the main window (UI thread): runs the duties, then keeps the timer
// of shell_state.main_window only while main_timer_needed. Returns 0.
lresult on_timer(window_handle window, uint32_t message, wparam w, lparam l);

// 1 while a duty has work for a coming tick: a disconnect request, an attempt whose phase
// time-out runs, a wait cursor counting down, a connection check (a request, auto connect
// at start, a reconnect waiting for its back-off), a password due. Status lines need no
// tick: show_status draws and repaints at once. UI thread.
int main_timer_needed();
// Starts the timer of shell_state.main_window when main_timer_needed and it is not set; a
// running timer keeps its rhythm. UI thread; without a main window it does nothing.
void arm_main_timer();

// Opens ahead (see net_open_ahead) the connection the connection duty is to make to
// host_text, checked as the duty checks it; nothing for a text that names no server.
void open_connection_ahead(const std::u16string& host_text);

// Where the timer's password typing sends each byte: the character input, as if typed
// (tests put their own sink here; null: the password is not typed).
extern void (*password_char_sink)(uint8_t c);
