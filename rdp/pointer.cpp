// SPDX-License-Identifier: Apache-2.0
#include "rdp/pointer.h"

#include <cstdint>

#include "platform/platform.h"
#include "rdp/session_contract.h"

namespace {

void system_pointer_receive(stream& s) {
  uint16_t type = static_cast<uint16_t>(in_u32_le(s));  // only the low half names the pointer
  if (s.error) return;
  if (type == 0) pointer_hide();  // the null pointer; every other system pointer keeps ours
}

struct pointer_handler {
  uint16_t type;
  void (*receive)(stream&);
};

constexpr pointer_handler pointer_handlers[] = {
    {1, system_pointer_receive},
    {3, pointer_position_receive},
    {6, colour_pointer_receive},
    {7, cached_pointer_receive},
};

}  // namespace

void pointer_moved_to_desktop(int x, int y) {
  if (owner_events.pointer_moved) owner_events.pointer_moved(x, y);
}

void pointer_hide() { show_cursor(0); }

void pointer_position_receive(stream& s) {
  uint16_t x = in_u16_le(s);
  uint16_t y = in_u16_le(s);
  if (s.error) return;
  pointer_moved_to_desktop(x, y);
}

void colour_pointer_receive(stream& s) {
  in_skip(s, 10);  // cache index, hot spot x and y, width, height
  uint16_t and_length = in_u16_le(s);
  uint16_t xor_length = in_u16_le(s);
  in_skip(s, static_cast<size_t>(xor_length) + and_length);
  if (s.error) return;  // a pointer cut off is a malformed message: leave the cursor alone
  show_cursor(1);
}

void cached_pointer_receive(stream& s) {
  in_u16_le(s);  // cache index: every cached shape shows as our own cursor
  if (s.error) return;
  show_cursor(1);
}

void pointer_receive(stream& s) {
  uint16_t type = in_u16_le(s);
  in_skip(s, 2);
  if (s.error) return;
  for (const pointer_handler& h : pointer_handlers)
    if (h.type == type) return h.receive(s);
}
