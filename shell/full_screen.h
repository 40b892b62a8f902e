// SPDX-License-Identifier: Apache-2.0
// Full screen: the main window over the whole screen, and the keyboard grabbed while it is
// there, so Alt+Tab and the Windows keys go to the server. Outside full screen nothing is
// grabbed. UI thread only.
#pragma once

// 1 while the main window is in full screen.
int full_screen_active();
// Full screen on (1) or off (0) for shell_state.main_window; the grab follows.
void full_screen_set(int on);
// The full-screen command and Ctrl+Alt+Return.
void full_screen_toggle();
// In full screen, takes the grab again where it was not had or has gone with the window it
// was given to (the display refuses it to a window not yet shown, and a toolkit may make a
// new window for full screen): called when the window gets the keys or the pointer moves.
void full_screen_keep_grab();
