// SPDX-License-Identifier: Apache-2.0
// The client window ("ClientWnd"): it shows the view (start picture, status text or the
// session's desktop), follows the main window's size, and turns the stylus's messages into
// input for the session (a mouse's: shell/pointer_input.h; keys: shell/key_input.h). The
// mapping and the drawing it uses are gfx's (gfx/view_map.h, gfx/presentation.h); the
// events it sends are rdp's (rdp/input.h). UI thread only.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "rdp/input.h"

// Whether the desktop surfaces exist: they are made at the client window's first paint.
enum surface_state : int {
  SURFACES_BEFORE_FIRST_PAINT = 1,
  SURFACES_READY = 2,
};
extern surface_state client_surface_state;  // what the client window can draw yet

// Last stylus position while panning.
extern int32_t pan_anchor_x, pan_anchor_y;  // a pan spans several stylus messages

// Connects the lower layers' hooks to the client window, once at start-up (tests that
// need them call it too): drawn desktop rectangles invalidate the view, whole-view
// redraws, the server's pointer, and the desktop saves that arm the password typing.
void install_view_hooks();

// The main window's client area is width x height: the client window covers it, the view
// is all of it less the menu bar (never below 0), the scroll position is clamped for the
// new size and the whole view is drawn again. client may be null (only the view changes).
void client_window_layout(window_handle client, int width, int height);

// Maps a changed desktop rectangle (right and bottom exclusive) to the client window and
// invalidates it without erase (owner_events.desktop_changed). Does nothing before the first
// paint.
void invalidate_desktop_rect(int left, int top, int right, int bottom);
// The session was activated (owner_events.activated): the next desktop change is painted
// in the next turn of the loop instead of at the end of a frame another paint started.
void expedite_first_update();
// Clamps scroll_x and scroll_y to the displayed image (after a pan, or a change of mode,
// factor, orientation or size), then invalidates the whole client window with erase
// (owner_events.view_redraw). The invalidation waits for the first paint.
void apply_scroll_limits();
// The server's pointer moved to desktop point (x, y) (owner_events.pointer_moved): the device
// cursor goes where the view shows it, and stays put while the point is out of sight.
void follow_server_pointer(int x, int y);

// The client window's WM_PAINT: the first paint creates the surfaces; then the start
// picture or the session image, only inside the update rectangle and the view.
lresult on_client_paint(window_handle window, uint32_t message, wparam w, lparam l);

// The desktop point a pointer message's l names (x in the low 16 bits, y in the high 16
// bits, both signed): mapped through the view, a point beyond the top or left edge at it.
desktop_point window_point_to_desktop(lparam l);

// Message handlers for the client window's table: the stylus's (a pen or touch screen; a
// mouse in the pan and right-click modes). 0: consumed; 1: declined while a message box
// is open (modal_open), so the message goes on to default processing.
lresult stylus_down_input(window_handle window, uint32_t message, wparam w, lparam l);  // WM_LBUTTONDOWN
lresult stylus_up_input(window_handle window, uint32_t message, wparam w, lparam l);    // WM_LBUTTONUP
lresult stylus_move_input(window_handle window, uint32_t message, wparam w, lparam l);  // WM_MOUSEMOVE
lresult double_tap_input(window_handle window, uint32_t message, wparam w, lparam l);   // WM_LBUTTONDBLCLK
