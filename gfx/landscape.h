// SPDX-License-Identifier: Apache-2.0
// The desktop turned a quarter counter-clockwise, for the landscape view: H x W of a W x H
// desktop, landscape pixel (x', y') holds desktop pixel (W - 1 - y', x'). UI thread only.
#pragma once

#include "gfx/surface.h"

// Empty until the turned view is first shown.
extern surface landscape_buffer;

// The paint's lazy refresh, called only while the turned image shows: makes landscape_buffer
// the first time, then turns the whole back_buffer into it when it was just made or a
// drawing operation set surface_dirty since the last turn, and clears surface_dirty. 1 when
// it turned, 0 when nothing had changed (or back_buffer is missing).
int refresh_landscape();
// Turns a width x height image into the height x width one (the rotation rule above).
void rotate_counter_clockwise(const surface& upright, surface& turned);
