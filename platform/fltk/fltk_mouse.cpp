// SPDX-License-Identifier: Apache-2.0
// Mouse events as window messages: buttons, wheels and moves.
#include "platform/fltk/fltk_mouse.h"

#include <iterator>

namespace {

struct button_messages {
  int button;
  uint32_t down, up;
  wparam held;
};
// Row order matters: held_flags() pairs row i with bit i of the held mask, so 5 (bits 0 and 2)
// gives MK_LBUTTON and MK_RBUTTON.
constexpr button_messages buttons[] = {
    {1, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON},
    {2, WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON},
    {3, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON},
};
constexpr int WHEEL_NOTCH = 120;

wparam held_flags(int held) {
  wparam w = MK_MOUSE;
  for (size_t i = 0; i < std::size(buttons); i++)
    if (held & (1 << i)) w |= buttons[i].held;
  return w;
}

// The 16-bit cast keeps a negative turn inside the high word: -1 notch is -120, stored as 0xFF88,
// with the flags below it.
wparam wheel(int notches, int held) {
  return (static_cast<wparam>(static_cast<uint16_t>(notches * WHEEL_NOTCH)) << 16) | held_flags(held);
}

}  // namespace

std::vector<window_message> fltk_pointer_messages(const pointer_event& e) {
  // Masking x stops a negative coordinate from overwriting y's half: (-1, 2) packs as 0x0002FFFF.
  lparam at = (e.x & 0xFFFF) | ((e.y & 0xFFFF) << 16);
  wparam held = held_flags(e.held);
  // Stays null for a button outside the table; only press and release depend on it.
  const button_messages* b = nullptr;
  for (const button_messages& m : buttons)
    if (m.button == e.button) b = &m;
  switch (e.kind) {
    case POINTER_PRESS:
      if (!b) return {};
      return {{e.double_click && e.button == 1 ? uint32_t(WM_LBUTTONDBLCLK) : b->down, held, at}};
    case POINTER_RELEASE:
      if (!b) return {};
      return {{b->up, held, at}};
    case POINTER_MOVE:
      return {{WM_MOUSEMOVE, held, at}};
    case POINTER_WHEEL: {
      // A diagonal turn yields two messages, vertical first; no turn yields none.
      std::vector<window_message> out;
      if (e.dy) out.push_back({WM_MOUSEWHEEL, wheel(-e.dy, e.held), at});  // away: positive
      if (e.dx) out.push_back({WM_MOUSEHWHEEL, wheel(e.dx, e.held), at});
      return out;
    }
  }
  return {};
}
