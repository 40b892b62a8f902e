// The shell as the owner of the session: what a connection is given from the settings and
// the command line, and what the shell does with what the session tells it. UI thread.
#pragma once

// Fills session_owner with the shell's handlers (start-up, once).
void install_session_events();
// Copies the settings and the command line into session_opts: before each connection
// request, at start-up and when the properties change. --keyboard holds for this run
// only: the stored setting stays as it is.
void fill_session_options();
