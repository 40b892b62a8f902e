// SPDX-License-Identifier: Apache-2.0
// Ending on request from outside: SIGTERM, SIGINT and SIGHUP (a session manager logging
// out, Ctrl+C in a terminal, a closed terminal) and the loss of the display end the program
// as its own exit does: the session is ended politely, the settings are saved and a
// --snapshot is written. Such an end counts as a success only if a session had reached the
// running phase, as at the end of --exit-after.
#pragma once

#include "platform/platform.h"

// Blocks the three signals in every thread started after it, starts the thread that waits
// for them and has the loss of the display end the program the same way. Call first, before
// any other thread exists.
void termination_install();
// Where a request goes: the main window is asked to end as --exit-after ends it. A
// request that came before it existed is delivered at once.
void termination_serve(window_handle window);
// Any thread: what an ending signal does (a second request while the first is carried out
// changes nothing).
void termination_request();
// 1 once the program was asked to end from outside.
int termination_requested();
// At shut-down, before the connection is closed: a request that came while a connection
// attempt was under way is said on standard error with the server and the attempt's phase,
// so an attempt ended from outside is not taken for one the server ended.
void termination_report_attempt();
