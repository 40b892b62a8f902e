// Input events to the server: stylus taps, drags and double taps as mouse events, device
// keys as scancode key events, typed characters through the keyboard translation.
// UI thread only.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// One input PDU with one event; time 0 for the synchronize event. Without a connection
// the transport drops it.
void input_event_send(uint32_t time, uint16_t message_type, uint16_t a, uint16_t b, uint16_t c);
// Current UTC time in whole seconds since 1970, truncated to 32 bits.
uint32_t event_time();
// Press (pressed 1) or release (0) of a PC set-1 scancode, without the extended flag.
void key_event(uint8_t scancode, int pressed);

enum mouse_action : int {
  MOUSE_MOVE,
  MOUSE_LEFT_PRESS,
  MOUSE_LEFT_RELEASE,
  MOUSE_RIGHT_PRESS,
  MOUSE_RIGHT_RELEASE,
  MOUSE_DOUBLE_CLICK,  // left press, release, press, release
};

struct desktop_point {
  int x, y;
};

// Sends the mouse events of one action at a desktop point.
void mouse_event(desktop_point at, mouse_action action);
// A point of the client window on the desktop, through view_state (zoom, scroll, turn).
desktop_point screen_to_desktop(int x, int y);

// Last stylus position while panning.
extern int32_t pan_anchor_x, pan_anchor_y;

// Message handlers for the shell's tables: the stylus ones on the client window, the key
// and character ones on both windows. 0: consumed; 1: declined while a message box is
// open (modal_open), so the message goes on to default processing. The point is in l:
// x in the low 16 bits, y in the high 16 bits.
lresult stylus_down_input(window_handle window, uint32_t message, wparam w, lparam l);  // WM_LBUTTONDOWN
lresult stylus_up_input(window_handle window, uint32_t message, wparam w, lparam l);    // WM_LBUTTONUP
lresult stylus_move_input(window_handle window, uint32_t message, wparam w, lparam l);  // WM_MOUSEMOVE
lresult double_tap_input(window_handle window, uint32_t message, wparam w, lparam l);   // WM_LBUTTONDBLCLK
// WM_KEYDOWN: w is the virtual-key code; cursor, editing, numeric-pad and function keys.
lresult key_down_input(window_handle window, uint32_t message, wparam w, lparam l);
// WM_CHAR: w is the character (its low 8 bits are typed); also the password typing's sink.
lresult char_input(window_handle window, uint32_t message, wparam w, lparam l);

// Applies --keyboard and types --type once, the first time it is called: by the share
// layer after the answer to a demand active. Later calls do nothing.
void type_command_line_text();
