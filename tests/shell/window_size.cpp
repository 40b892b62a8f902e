// SPDX-License-Identifier: Apache-2.0
// The whole program run headless while its main window changes size: the bar stays on the
// bottom edge at the full width, the client window covers the window, the view is the
// rest, and the scroll position comes back onto the image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/view_state.h"
#include "platform/backend.h"
#include "shell/main_window.h"
#include "shell/shell_state.h"
#include "tests/support/probe_window.h"

namespace {

struct seen_size {
  int window_w, window_h;    // asked for
  int view_w, view_h;        // view_state afterwards
  int client_w, client_h;    // the client window
  int bar_x, bar_y, bar_w, bar_h;
  int scroll_x, scroll_y;
};
std::vector<seen_size> seen;

seen_size look(int w, int h) {
  window_handle client = shell_state.client_window, bar = shell_state.menu_bar;
  return {w, h, view_state.view_width, view_state.view_height, client_rect(client).right,
          client_rect(client).bottom, bar ? bar->x : -1, bar ? bar->y : -1, bar ? bar->width : -1,
          bar ? bar->height : -1, view_state.scroll_x, view_state.scroll_y};
}

// The probe acts once, before the main window's first 200 ms tick.
lresult probe_timer(window_handle probe, uint32_t, wparam, lparam) {
  kill_timer(probe, PROBE_TIMER_ID);
  window_handle main = shell_state.main_window;
  rect area = client_rect(main);
  seen.push_back(look(area.right, area.bottom));
  view_state.zoom_mode = ZOOM_ONE_TO_ONE;
  view_state.landscape = 0;
  view_state.scroll_x = 700;
  view_state.scroll_y = 500;
  const int sizes[][2] = {{320, 400}, {1000, 700}, {240, 320}};
  for (const auto& size : sizes) {
    set_window_position(main, 0, 0, size[0], size[1]);
    seen.push_back(look(size[0], size[1]));
  }
  shell_state.save_on_exit = 0;
  post_message(main, WM_CLOSE, 0, 0);
  return 0;
}

TEST(window_size, BarAtTheBottomAndTheViewFollowTheWindow) {
  char dir[] = "/tmp/orvin-size-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  registry_set_file(std::string(dir) + "/registry.reg");
  platform_use_backend(headless_backend());
  start_probe(probe_timer, 10);
  EXPECT_EQ(run_program(), 0);
  std::system((std::string("rm -rf ") + dir).c_str());

  const seen_size expected[] = {
      // The default size (headless: no screen to cut it to).
      {480, 640, 480, 614, 480, 640, 0, 614, 480, 26, 0, 0},
      // One-to-one, scrolled to (700, 500): back to 800 - 320 and 600 - 374.
      {320, 400, 320, 374, 320, 400, 0, 374, 320, 26, 480, 226},
      // Larger than the desktop: nothing left to scroll.
      {1000, 700, 1000, 674, 1000, 700, 0, 674, 1000, 26, 0, 0},
      {240, 320, 240, 294, 240, 320, 0, 294, 240, 26, 0, 0},
  };
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < seen.size(); i++) {
    const seen_size &a = seen[i], &e = expected[i];
    SCOPED_TRACE(testing::Message() << e.window_w << "x" << e.window_h);
    EXPECT_EQ((std::vector<int>{a.view_w, a.view_h, a.client_w, a.client_h}),
              (std::vector<int>{e.view_w, e.view_h, e.client_w, e.client_h}));
    EXPECT_EQ((std::vector<int>{a.bar_x, a.bar_y, a.bar_w, a.bar_h}),
              (std::vector<int>{e.bar_x, e.bar_y, e.bar_w, e.bar_h}));
    EXPECT_EQ(a.scroll_x, e.scroll_x);
    EXPECT_EQ(a.scroll_y, e.scroll_y);
  }
}

}  // namespace
