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
