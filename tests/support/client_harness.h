// SPDX-License-Identifier: Apache-2.0
// The client under test, driven in this process the way the program drives it: headless
// backend, a main window whose table routes the network messages to the session driver and
// its 200 ms timer to the shell's timer duties, the network worker and the surfaces.
// Test thread (it is the client's UI thread).
#pragma once

#include <functional>

#include "platform/platform.h"

// Once per process: backend, window class, main window, worker, surfaces. Resets the
// settings that tests touch (autorecon off, no user name).
void harness_setup();
// Starts a connection to 127.0.0.1:port as the connection attempt does.
void harness_connect(int port);
// Runs the message loop until done() holds (checked every 10 ms) or timeout_ms passes;
// returns done().
bool harness_run_until(const std::function<bool()>& done, unsigned timeout_ms);
// Runs the message loop for ms milliseconds.
void harness_run_for(unsigned ms);
// Runs the message loop until something posts the quit message: its code, or
// HARNESS_NO_QUIT when timeout_ms pass first.
constexpr int HARNESS_NO_QUIT = -1;
int harness_run_until_quit(unsigned timeout_ms);
// Called at each tick of the main timer before and after its duties run (null: none).
extern std::function<void()> harness_before_main_timer;
extern std::function<void()> harness_after_main_timer;
// The main window of the harness.
window_handle harness_window();
