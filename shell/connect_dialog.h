// SPDX-License-Identifier: Apache-2.0
// The shell's modal dialogs, each owned by the main window and changing settings in memory
// only: connect (with the server history), the "Properties" sheet, zoom factor, about.
// UI thread only; each returns when its dialog has been closed.
#pragma once

#include <string>

#include "platform/platform.h"
#include "shell/server_host_text.h"
#include "shell/settings.h"

constexpr int HISTORY_ENTRY_CHARS = HOST_TEXT_CHARS;  // 60 with the terminator

// Dialog 108. OK stores host, user and password, updates the history and requests a
// connection attempt (connect_requested, connect_check_due) for the next timer tick.
void open_connect_dialog();
// A connection to host (a checked server text; empty: none) for user (empty: as stored),
// asked for from outside the dialog (the command line, a later start). An open connect
// dialog gets them in its fields and comes forward, for the user to confirm; without one
// they are taken as OK takes them. 0 (nothing changed) when a connection, an attempt or a
// box stands in the way.
int request_connection(const std::u16string& host, const std::u16string& user);
// Puts host at the front of settings.history, most recently used first: an entry equal to
// it ignoring case moves to the front (spelled as it was), else host enters and the oldest
// entry of a full history is lost. An empty host changes nothing. Used by OK and by a host
// on the command line.
void history_add(const std::u16string& host);
// Makes host the server of the next connection, as OK does: the current user name and
// password go back to the current server's entry, host enters the history (history_add)
// and settings.userid and settings.password become host's own (empty for a new server).
// Used by OK and by a host on the command line.
void use_server(const std::u16string& host);
// Centres dialog over its owner's client area (not above or left of it).
void centre_dialog(window_handle dialog);

// The property sheet "Properties" with its page "Other" (dialog 1051).
void open_properties();
// Dialog 146: the zoom factor on a scroll bar, applied (and repainted) at every step.
void open_zoom_dialog();
// Dialog 103: program name, version and the traffic counters in kilobytes.
void open_about_dialog();
