// SPDX-License-Identifier: Apache-2.0
// A connection requested on the command line: the first tick, which comes before the
// window's first paint, draws its status lines into the desktop image all the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include "gfx/surface.h"
#include "platform/backend.h"
#include "shell/command_line.h"
#include "shell/main_window.h"
#include "shell/shell_state.h"
#include "shell/status_text.h"
#include "tests/support/quiet_listener.h"
#include "tests/support/headless_program.h"

namespace {

constexpr int64_t LIMIT_MS = 60000;  // generous, for a loaded machine
constexpr int LINE_HEIGHT = 28;      // two 14-pixel text cells, as status_text.cpp places them

// Pixels that are not black in the cells of status line n (1: the first).
long lit_pixels(int line) {
  if (back_buffer.pixels.empty()) return 0;
  long lit = 0;
  for (int y = line * LINE_HEIGHT; y < line * LINE_HEIGHT + LINE_HEIGHT / 2; y++)
    for (int x = 0; x < back_buffer.width; x++) lit += back_buffer.row(y)[x] != 0;
  return lit;
}

struct seen_record {
  int64_t started_ms = 0;
  long first_line = -1, second_line = -1;
};
seen_record seen;

// Once the first tick has run, what it drew is read and the program closed.
lresult probe_timer(window_handle, uint32_t, wparam, lparam) {
  window_handle main = shell_state.main_window;
  if (seen.first_line < 0 && !shell_state.connect_check_due) {
    seen.first_line = lit_pixels(1);
    seen.second_line = lit_pixels(2);
  }
  if (seen.first_line >= 0 || platform_monotonic_ms() - seen.started_ms > LIMIT_MS)
    post_message(main, WM_CLOSE, 0, 0);
  return 0;
}

TEST(first_status_lines, TheFirstTicksLinesAreDrawnBeforeAnyPaint) {
  char dir[] = "/tmp/orvin-first-lines-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  int port = 0, listener = quiet_listener(&port);
  ASSERT_GE(listener, 0);
  std::string host = "127.0.0.1:" + std::to_string(port), registry = std::string(dir) + "/registry.reg";
  EXPECT_EQ(run_headless_with_probe(host, registry, probe_timer, 5, &seen.started_ms), 0);
  close(listener);

  ASSERT_GE(seen.first_line, 0) << "the first tick never ran";
  EXPECT_GT(seen.first_line, 0) << "Connect request";
  EXPECT_GT(seen.second_line, 0) << "Please wait on network";
  std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
