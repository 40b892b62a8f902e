// SPDX-License-Identifier: Apache-2.0
// Input events to the server: mouse events at desktop points, scancode key events, typed
// characters through the keyboard translation, and the --type text. The window messages
// they come from are the shell's (shell/client_window.h). UI thread only.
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

// Types character c (its low 8 bits) on session_opts.server_keyboard: a press and a
// release; a character below the blank other than backspace, tab and return goes as a
// control character (Ctrl held).
void type_character(uint32_t c);

// Types session_opts.type_text (UTF-8) once, the first time it is called: by the share
// layer after the answer to a demand active. Later calls do nothing.
void type_command_line_text();
