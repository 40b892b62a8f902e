// The desktop turned a quarter counter-clockwise, for the landscape view: 600 x 800,
// landscape pixel (x', y') holds desktop pixel (799 - y', x'). UI thread only.
#pragma once

#include "gfx/surface.h"

extern surface landscape_buffer;

// Made at the first paint, black, beside back_buffer.
void create_landscape_buffer();
// The paint's lazy refresh: turns the whole back_buffer into landscape_buffer when a
// drawing operation set surface_dirty since the last turn, and clears it. 1 when it
// turned, 0 when nothing had changed (or the buffers are missing).
int refresh_landscape();
// Turns a width x height image into the height x width one (the rotation rule above).
void rotate_counter_clockwise(const surface& upright, surface& turned);
