// Ending on request from outside: SIGTERM, SIGINT and SIGHUP (a session manager logging
// out, Ctrl+C in a terminal, a closed terminal) end the program as its own exit does:
// the session is ended politely, the settings are saved and a --snapshot is written.
#pragma once

#include "platform/platform.h"

// Blocks the three signals in every thread started after it and starts the thread that
// waits for them. Call first, before any other thread exists.
void termination_install();
// Where a request goes: the main window is asked to end as --exit-after ends it. A
// request that came before it existed is delivered at once.
void termination_serve(window_handle window);
// At shut-down, before the connection is closed: a request that came while a connection
// attempt was under way is said on standard error with the server and the attempt's phase,
// so an attempt ended from outside is not taken for one the server ended.
void termination_report_attempt();
