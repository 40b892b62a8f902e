// SPDX-License-Identifier: Apache-2.0
// --record and --replay: the shell's side of session traces (rdp/trace.h). UI thread only.
#pragma once

#include "platform/platform.h"

constexpr uint32_t MSG_REPLAY_BATCH = 1350;
constexpr uintptr_t REPLAY_TIMER_ID = 7;

// --record: opens the trace before any connection; 0 (message printed) when it cannot.
int record_start();
// Closes the trace at shutdown; 0 (message printed) when it could not be written whole.
int record_finish();

// --replay: reads the trace and starts feeding it to the session from window's message
// loop, in batches (--replay-fast) or at the recorded times. 0 (message printed) when the
// trace cannot be read or is malformed. Without a screen and without --exit-after the
// program ends once the whole trace is fed; otherwise the last image stays.
int replay_start(window_handle window);
// 1 once the trace file was found cut short (by another program) while it was replayed;
// the replay then ended at the record that met the cut.
int replay_cut();
// The main window's handlers of MSG_REPLAY_BATCH and of the replay timer.
lresult on_replay_batch(window_handle window, uint32_t message, wparam w, lparam l);
lresult on_replay_timer(window_handle window, uint32_t message, wparam w, lparam l);
