// SPDX-License-Identifier: Apache-2.0
// The keyboard of the client and main windows as the server's: keys without a character
// of their own (cursor, editing, function and numeric-pad keys, Esc, Tab, Return,
// Backspace and the modifiers) go as their scancodes, pressed and released as the user
// does; typed characters go through the server keyboard's translation; the window's focus
// puts the server's keys in step. UI thread only.
#pragma once

#include "platform/platform.h"

// Message handlers for the shell's tables. 0: consumed; 1: declined while a message box
// is open (modal_open), so the message goes on to default processing.
// WM_KEYDOWN / WM_KEYUP: w is the virtual-key code, l says which of a pair (platform.h).
// Ctrl+Alt+Return toggles full screen instead of reaching the server.
lresult key_down_input(window_handle window, uint32_t message, wparam w, lparam l);
lresult key_up_input(window_handle window, uint32_t message, wparam w, lparam l);
// WM_CHAR: w is the character (a code point); also the password typing's sink. A character
// the server keyboard cannot type is not sent (a beep says so); under Ctrl, left Alt or a
// Windows key it is the key of a shortcut.
lresult char_input(window_handle window, uint32_t message, wparam w, lparam l);
// WM_SETFOCUS / WM_KILLFOCUS of the client window: a synchronize event with the lock
// states when the keys come back; the releases of what is held when they go.
lresult focus_gained_input(window_handle window, uint32_t message, wparam w, lparam l);
lresult focus_lost_input(window_handle window, uint32_t message, wparam w, lparam l);
