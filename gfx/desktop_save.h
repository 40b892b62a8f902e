// SPDX-License-Identifier: Apache-2.0
// The desktop save area: the server's store of saved screen pixels, one 0x00BBGGRR colour
// per 32-bit slot. save_desktop and restore_desktop (gfx/surface.h) use it; UI thread only.
#pragma once

#include <cstdint>

constexpr uint32_t DESKTOP_SAVE_SLOTS = 230400;  // 921,600 bytes

// The server saves screen parts here and restores them.
extern uint32_t desktop_save_area[DESKTOP_SAVE_SLOTS];

// The count slots starting at slot offset, or null when they do not all lie inside the
// area. The byte offset is 4 * offset in 32-bit arithmetic, and one beyond the area's end
// counts as 0, as the server expects.
uint32_t* desktop_save_slots(uint32_t offset, uint64_t count);
