/*
 * Stacks status texts down back_buffer by a shared line counter.
 */
#include "shell/status_text.h"

#include "gfx/surface.h"
#include "gfx/view_state.h"
#include "platform/text_output.h"

int status_line = 1;

namespace {
constexpr int STATUS_X = 10;
constexpr int LINE_HEIGHT = 28;          // two 14-pixel text cells
constexpr uint32_t STATUS_BLUE = 0x00FF0000;  // 0x00BBGGRR
}  // namespace

void show_status(const char16_t* text) {
  if (!back_buffer.pixels.empty())
    draw_status_text(back_buffer.pixels.data(), back_buffer.width, back_buffer.height, STATUS_X,
                     status_line * LINE_HEIGHT, text, STATUS_BLUE);
  invalidate_view();
  // Advances even when nothing was drawn: a first text without an image still puts the next at y =
  // 56.
  status_line++;
}
