// SPDX-License-Identifier: Apache-2.0
// Pointer messages of the running session, slow path and fast path alike. They act on the
// device's own cursor through the platform layer; the shapes themselves are not used.
// UI thread only. Each receiver takes the stream with its cursor at the start of the
// structure it reads and s.end at the end of its PDU; a message cut off by s.end is
// not applied.
#pragma once

#include "wire/stream.h"

// Pointer data PDU: message type (16), pad (16), then the message.
void pointer_receive(stream& s);
// Colour pointer body (cache index, hot spot, size, two masks): shows the cursor.
void colour_pointer_receive(stream& s);
// Cached pointer body (cache index): shows the cursor.
void cached_pointer_receive(stream& s);
// Position body x (16), y (16): moves the cursor, or nothing when either is missing.
void pointer_position_receive(stream& s);
// The null system pointer: hides the cursor.
void pointer_hide();

// The server's pointer is at desktop point (x, y): tells owner_events.pointer_moved (null:
// the pointer is not followed; the shell moves the device cursor to where its view shows it).
void pointer_moved_to_desktop(int x, int y);
