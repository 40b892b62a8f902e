// SPDX-License-Identifier: Apache-2.0
// Numbered progress lines drawn into the desktop image while a connection is made.
#pragma once

// The line the next show_status draws: line n at y = 28 x n. Starts at 1; set back to 1 by
// the connect dialog and when a connection ends or fails.
extern int status_line;

// UI thread. Draws text in blue at the current line of back_buffer (nothing is drawn before
// the image exists, or when no font is available), has the view repaint what it drew at
// once (outside the paint frames) and moves to the next line.
void show_status(const char16_t* text);
