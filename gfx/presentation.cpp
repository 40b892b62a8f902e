// Stand-in for the screen presentation: the view record and flags, and an invalidation
// that records each changed rectangle instead of repainting the window.
#include "gfx/invalidation_log.h"
#include "gfx/view_state.h"

view_state_record view_state;
int surface_dirty = 1;
int surface_state = 0;

namespace {

constexpr size_t LOG_LIMIT = 4096;
std::vector<clip_rect> invalidations;

}  // namespace

void invalidate_desktop_rect(int left, int top, int right, int bottom) {
  // A long session marks without end; dropping the older half keeps the log bounded.
  if (invalidations.size() >= LOG_LIMIT)
    invalidations.erase(invalidations.begin(), invalidations.begin() + LOG_LIMIT / 2);
  invalidations.push_back({left, top, right, bottom});
}

void invalidate_view() {}

const std::vector<clip_rect>& recorded_invalidations() { return invalidations; }

void clear_recorded_invalidations() { invalidations.clear(); }
