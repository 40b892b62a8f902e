// SPDX-License-Identifier: Apache-2.0
// The desktop size a user asks for: the texts the setting and --size take, the width taken
// down to a multiple of 4, and "window" as the view area brought into range.
#include "shell/desktop_size.h"

#include <gtest/gtest.h>

namespace {

TEST(desktop_size, texts_name_a_size_in_range) {
  const struct {
    const char* text;
    int ok, width, height;
    bool window;
  } cases[] = {
      {"800x600", 1, 800, 600, false},
      {"1024x768", 1, 1024, 768, false},
      {"1366x768", 1, 1364, 768, false},  // the width down to a multiple of 4
      {"203x201", 1, 200, 201, false},
      {"200x200", 1, 200, 200, false},
      {"4096x2048", 1, 4096, 2048, false},
      {"window", 1, 800, 600, true},
      {"199x600", 0, 0, 0, false},
      {"800x199", 0, 0, 0, false},
      {"4097x600", 0, 0, 0, false},
      {"800x2049", 0, 0, 0, false},
      {"800X600", 0, 0, 0, false},
      {"800x", 0, 0, 0, false},
      {"x600", 0, 0, 0, false},
      {"800x600x", 0, 0, 0, false},
      {" 800x600", 0, 0, 0, false},
      {"-800x600", 0, 0, 0, false},
      {"Window", 0, 0, 0, false},
      {"", 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    desktop_size_choice choice{1, 2, false};
    EXPECT_EQ(parse_desktop_size(c.text, &choice), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(choice.width, 1) << "a refused text leaves the choice: " << c.text;
      continue;
    }
    EXPECT_EQ(choice.width, c.width) << c.text;
    EXPECT_EQ(choice.height, c.height) << c.text;
    EXPECT_EQ(choice.window, c.window) << c.text;
  }
}

TEST(desktop_size, the_window_gives_its_view_area) {
  const struct {
    desktop_size_choice choice;
    int view_width, view_height, width, height;
  } cases[] = {
      {{1024, 768, false}, 640, 480, 1024, 768},  // a size of its own ignores the view
      {{800, 600, true}, 1278, 701, 1276, 701},
      {{800, 600, true}, 150, 100, 200, 200},
      {{800, 600, true}, 5000, 3000, 4096, 2048},
      {{800, 600, true}, 0, 0, 800, 600},  // no screen
  };
  for (const auto& c : cases) {
    int width = 0, height = 0;
    asked_desktop_size(c.choice, c.view_width, c.view_height, &width, &height);
    EXPECT_EQ(width, c.width) << c.view_width;
    EXPECT_EQ(height, c.height) << c.view_width;
  }
}

}  // namespace
