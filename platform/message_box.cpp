// SPDX-License-Identifier: Apache-2.0
// Modal message boxes. The backend shows the box and keeps the loop (timers, posted
// messages) running until it is answered.
#include <cstdio>

#include "platform/backend.h"

void platform_print_box(const std::string& caption, const std::string& text) {
  constexpr char PREFIX[] = "orvin-rd: ";
  std::string lines = PREFIX + caption + ": " + text;
  for (size_t at = lines.find('\n'); at != std::string::npos; at = lines.find('\n', at + 1))
    lines.insert(at + 1, PREFIX);
  std::fprintf(stderr, "%s\n", lines.c_str());
}

int message_box(window_handle owner, const std::u16string& text, const std::u16string& caption,
                uint32_t flags) {
  platform_backend* b = platform_current_backend();
  int answer = b->message_box(owner, wide_to_utf8(text), wide_to_utf8(caption), flags);
  uint32_t buttons = flags & 0x0F;
  if (buttons == MB_YESNO) return answer == IDYES ? IDYES : IDNO;
  // A box with one button can only be answered with it.
  if (buttons != MB_OKCANCEL) return IDOK;
  return answer == IDCANCEL ? IDCANCEL : IDOK;
}
