// The rectangles handed to invalidate_desktop_rect, kept while the presentation is a stand-in
// so tests can see what each drawing operation marked. UI thread only.
#pragma once

#include <vector>

#include "gfx/surface.h"

// Oldest first; the list keeps only the most recent few thousand.
const std::vector<clip_rect>& recorded_invalidations();
void clear_recorded_invalidations();
