// SPDX-License-Identifier: Apache-2.0
#include "shell/status_text.h"

#include "gfx/surface.h"
#include "platform/text_output.h"
#include "shell/shell_state.h"

int status_line = 1;

namespace {
constexpr int STATUS_X = 10;
constexpr int LINE_HEIGHT = 28;          // two 14-pixel text cells
constexpr uint32_t STATUS_BLUE = 0x00FF0000;  // 0x00BBGGRR
}  // namespace

// Only the line's pixels are repainted, at once: a person waits on these lines, and the
// paint does not hold back the session's first update behind it.
void show_status(const char16_t* text) {
  rect drawn{0, 0, 0, 0};
  if (!back_buffer.pixels.empty())
    draw_status_text(back_buffer.pixels.data(), back_buffer.width, back_buffer.height, STATUS_X,
                     status_line * LINE_HEIGHT, text, STATUS_BLUE, &drawn);
  if (!rect_empty(drawn)) {
    mark_changed(drawn.left, drawn.top, drawn.right, drawn.bottom);
    expedite_update(shell_state.client_window);
  }
  status_line++;
}
