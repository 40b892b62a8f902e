// SPDX-License-Identifier: Apache-2.0
// Desktop save and restore: the server parks a screen rectangle in the save area and later
// puts it back, typically around a menu or dialog it draws.
#include "gfx/desktop_save.h"

#include "gfx/surface.h"

uint32_t desktop_save_area[DESKTOP_SAVE_SLOTS];

namespace {

constexpr uint64_t AREA_BYTES = 4ull * DESKTOP_SAVE_SLOTS;

uint64_t slot_count(int cx, int cy) {
  return cx > 0 && cy > 0 ? static_cast<uint64_t>(cx) * static_cast<uint64_t>(cy) : 0;
}

}  // namespace

uint32_t* desktop_save_slots(uint32_t offset, uint64_t count) {
  uint32_t byte_offset = offset * 4u;
  if (byte_offset > AREA_BYTES) byte_offset = 0;
  // The end is summed in 64 bits so a huge count cannot wrap back inside the area.
  if (byte_offset + 4 * count > AREA_BYTES) return nullptr;
  return desktop_save_area + byte_offset / 4;
}

void save_desktop(uint32_t offset, int x, int y, int cx, int cy) {
  if (!surfaces_exist()) return;
  // The pixels go straight into their slots once the bounds allow the whole list, which
  // stores the same values as reading into a list first and needs no allocation.
  if (uint32_t* slot = desktop_save_slots(offset, slot_count(cx, cy))) {
    for (int j = 0; j < cy; j++) {
      long long row = static_cast<long long>(y) + j;
      for (int i = 0; i < cx; i++, slot++) {
        long long column = static_cast<long long>(x) + i;
        bool inside = row >= 0 && row < back_buffer.height && column >= 0 && column < back_buffer.width;
        *slot = inside ? back_buffer.row(static_cast<int>(row))[column] : 0;
      }
    }
  }
  // The first save of a session is the sign that the logon screen is up; the owner counts.
  if (surface_events.desktop_saved) surface_events.desktop_saved();
}

void restore_desktop(uint32_t offset, int x, int y, int cx, int cy) {
  if (!surfaces_exist()) return;
  const uint32_t* slot = desktop_save_slots(offset, slot_count(cx, cy));
  if (!slot) return;
  clip_rect a = writable_rect(x, y, cx, cy);
  for (int j = 0; j < cy; j++) {
    long long row = static_cast<long long>(y) + j;
    for (int i = 0; i < cx; i++, slot++) {
      long long column = static_cast<long long>(x) + i;
      if (row >= a.top && row < a.bottom && column >= a.left && column < a.right)
        back_buffer.row(static_cast<int>(row))[column] = *slot;
    }
  }
  mark_area(x, y, cx, cy);
}
