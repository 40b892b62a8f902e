// SPDX-License-Identifier: Apache-2.0
// The FLTK backend's mouse translation, event by event: the message, its w (the buttons
// held, MK_MOUSE, the wheel's turn in the high 16 bits) and its l (the point), written out.
#include "platform/fltk/fltk_mouse.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each row feeds one pointer event to fltk_pointer_messages and compares the complete list of
// messages it returns. The held buttons arrive as bits 1 left, 2 middle and 4 right and leave as
// 1, 0x10 and 2, so left with right is 5 going in and 0x8003 coming out. The point packs y above
// x: 300, 200 gives 0x00C8012C.
TEST(fltk_mouse, EventsBecomeTheirMessages) {
  using m = std::vector<window_message>;
  const struct {
    const char* name;
    // The wheel's vertical step has its sign turned: -1 is up and gives 120, 0x0078 in the high
    // half, while 1 gives -120, 0xFF88. A horizontal step of 1 keeps its sign.
    pointer_event event;
    // An empty list is a demand too: side buttons must produce no message at all.
    m messages;
  } rows[] = {
      {"left press", {POINTER_PRESS, 1, 1, false, 0, 0, 3, 4}, m{{513, 0x8001, 0x00040003}}},
      {"its second press of a double click", {POINTER_PRESS, 1, 1, true, 0, 0, 3, 4},
       m{{515, 0x8001, 0x00040003}}},
      {"left release", {POINTER_RELEASE, 1, 0, false, 0, 0, 3, 4}, m{{514, 0x8000, 0x00040003}}},
      {"right press", {POINTER_PRESS, 3, 4, false, 0, 0, 3, 4}, m{{516, 0x8002, 0x00040003}}},
      {"right release", {POINTER_RELEASE, 3, 0, false, 0, 0, 3, 4}, m{{517, 0x8000, 0x00040003}}},
      {"middle press", {POINTER_PRESS, 2, 2, false, 0, 0, 3, 4}, m{{519, 0x8010, 0x00040003}}},
      {"middle, never a double click", {POINTER_PRESS, 2, 2, true, 0, 0, 3, 4},
       m{{519, 0x8010, 0x00040003}}},
      {"middle release", {POINTER_RELEASE, 2, 0, false, 0, 0, 3, 4}, m{{520, 0x8000, 0x00040003}}},
      {"hover", {POINTER_MOVE, 0, 0, false, 0, 0, 300, 200}, m{{512, 0x8000, 0x00C8012C}}},
      {"a drag with left and right", {POINTER_MOVE, 1, 5, false, 0, 0, 3, 4},
       m{{512, 0x8003, 0x00040003}}},
      {"beyond the top left", {POINTER_MOVE, 1, 1, false, 0, 0, -1, -2},
       m{{512, 0x8001, static_cast<int32_t>(0xFFFEFFFFu)}}},  // 16 bits each, signed
      {"wheel up", {POINTER_WHEEL, 0, 0, false, 0, -1, 3, 4}, m{{522, 0x00788000, 0x00040003}}},
      {"wheel down", {POINTER_WHEEL, 0, 0, false, 0, 1, 3, 4}, m{{522, 0xFF888000, 0x00040003}}},
      {"wheel to the right", {POINTER_WHEEL, 0, 0, false, 1, 0, 3, 4},
       m{{526, 0x00788000, 0x00040003}}},
      {"a side button", {POINTER_PRESS, 8, 0, false, 0, 0, 3, 4}, m{}},
      {"the side wheel's release", {POINTER_RELEASE, 6, 0, false, 0, 0, 3, 4}, m{}},
  };
  for (const auto& r : rows) EXPECT_EQ(fltk_pointer_messages(r.event), r.messages) << r.name;
}

}  // namespace
