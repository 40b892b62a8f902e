// SPDX-License-Identifier: Apache-2.0
// Process entry of the program. Parses the command line, picks the backend (the FLTK one
// from create_window_backend when a display can be opened and --headless is not given,
// else the headless one), runs start-up, the message loop and shutdown; returns the
// exit code.
#pragma once

struct platform_backend;
using backend_factory = platform_backend* (*)();  // returns null when no display opens

int orvin_main(int argc, char** argv, backend_factory create_window_backend);

// Writes the --snapshot image, if one was asked for (UI thread, when the loop has ended).
void write_requested_snapshot();
