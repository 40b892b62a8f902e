// SPDX-License-Identifier: Apache-2.0
// Input events to the server: mouse events at desktop points, scancode key events, typed
// characters through the keyboard translation, and the --type text. The window messages
// they come from are the shell's (shell/client_window.h, shell/key_input.h,
// shell/pointer_input.h). UI thread only.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

// One input PDU with one event; time 0 for the synchronize event. Without a connection
// the transport drops it.
void input_event_send(uint32_t time, uint16_t message_type, uint16_t a, uint16_t b, uint16_t c);
// Current UTC time in whole seconds since 1970, truncated to 32 bits.
uint32_t event_time();

// A server key: its PC set-1 scancode in the low byte, with KEY_EXTENDED for the keys whose
// code carries the E0 prefix (arrows, editing keys, right Ctrl and Alt, ...) and
// KEY_EXTENDED1 for the E1 prefix (Pause).
constexpr uint16_t KEY_EXTENDED = 0x0100, KEY_EXTENDED1 = 0x0200;
// Press (pressed 1) or release (0) of a server key.
void key_event(uint16_t key, int pressed);

enum mouse_action : int {
  MOUSE_MOVE,
  MOUSE_LEFT_PRESS,
  MOUSE_LEFT_RELEASE,
  MOUSE_RIGHT_PRESS,
  MOUSE_RIGHT_RELEASE,
  MOUSE_DOUBLE_CLICK,  // left press, release, press, release
  MOUSE_MIDDLE_PRESS,
  MOUSE_MIDDLE_RELEASE,
};

struct desktop_point {
  int x, y;
  bool operator==(const desktop_point&) const = default;
};

// Sends the mouse events of one action at a desktop point.
void mouse_event(desktop_point at, mouse_action action);
// Turns the wheel by delta at a desktop point: positive away from the user, 120 a notch; one
// event per notch (at most 120 each), at most 8 events.
void mouse_wheel(desktop_point at, int delta);

// Pointer movement is sent at most once a frame (60 Hz): a move within a frame of the last
// one waits, and the latest waiting position goes out when the frame is over.
constexpr int POINTER_MOVE_INTERVAL_MS = 16;

// What one connection's input holds at the server: the keys the user's keyboard holds
// down, the buttons pressed, where the pointer was last sent and the move still waiting.
// Part of the connection record (rdp/connection.h: input_state), cleared with it.
struct input_state_record {
  // The server key each local key holds down, by the caller's number for the local key
  // (below 512); 0: not held.
  std::array<uint16_t, 512> held{};
  uint8_t buttons = 0;               // 1 left, 2 right, 4 middle: pressed at the server
  desktop_point sent{-1, -1};        // the last point a pointer event carried
  desktop_point waiting{-1, -1};     // a move held back by the frame rate
  int move_waiting = 0;
  int64_t last_move_ms = -POINTER_MOVE_INTERVAL_MS;  // session_now_ms of the last move sent
};

// 1 once the server takes input events: the share is active (the first demand active is
// answered). Before, the record below follows the keys but nothing is sent.
int input_ready();
// The local key `local` goes down as server key `key` (pressed again on auto-repeat) / up;
// an up without a down sends nothing.
void key_down(unsigned local, uint16_t key);
void key_up(unsigned local);
// 1 while a key that makes the next character a shortcut is held: Ctrl, left Alt or a
// Windows key (right Alt is AltGr: it types characters).
int shortcut_modifier_held();
// 1 while a local key holds server key `key` down.
int server_key_held(uint16_t key);
// Releases every key and button held at the server, as the window loses the keyboard.
void release_held_input();
// The releases of what is held, then a synchronize event with the lock states (TS_SYNC_*
// bits: 1 Scroll, 2 Num, 4 Caps).
void input_synchronize(uint32_t toggles);

// Sends a pointer move, or holds it back when one went out less than a frame ago. 1 when it
// waits (input_flush_move sends it).
int input_move(desktop_point at);
// The waiting move, if any, goes out now.
void input_flush_move();
// A button or wheel event is about to be sent at `at`: a waiting move is dropped, and the
// pointer is moved there first when it was last sent elsewhere.
void input_pointer_to(desktop_point at);

// 1 when session_opts.server_keyboard can type character c (a code point; below the blank
// a control character, typed as Ctrl with its letter, except backspace, tab and return).
int character_typable(uint32_t c);
// Types character c on session_opts.server_keyboard: a press and a release; a character
// below the blank other than backspace, tab and return goes as a control character (Ctrl
// held). Shift and AltGr that the user holds are lifted around it, so the layout's own
// sequence types it. 0 (nothing sent) when the keyboard cannot type c.
int type_character(uint32_t c);
// While a shortcut modifier is held: the key of character c (a control character stands for
// its letter) is pressed and released as it is, under the modifiers held. 0 when the
// keyboard has no key for it.
int type_shortcut_character(uint32_t c);

// Types session_opts.type_text (UTF-8) once, the first time it is called. Later calls do
// nothing.
void type_command_line_text();
// The share layer has answered a demand active and sent its synchronize event: what the
// record holds is released, lock states that are on (input_local_toggles) are sent, then
// the --type text is typed (the first time).
void input_after_demand_active();
// The lock states of the user's keyboard as the shell last saw them (TS_SYNC_* bits).
extern uint32_t input_local_toggles;
