// SPDX-License-Identifier: Apache-2.0
// Status lines: blue text at y = 28 x line over what the image holds, clipped at its edges;
// the area reported changed is the line's.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/surface.h"
#include "platform/text_output.h"
#include "shell/status_text.h"

namespace {

// Pixels here are 0x00BBGGRR: blue sits in bits 16 to 23, green in 8 to 15 and red in the lowest
// byte.
constexpr uint32_t GREY = 0x00404040;
constexpr uint32_t BLUE = 0x00FF0000;

struct ink_box {
  int count = 0, pure = 0, top = 1 << 30, bottom = -1, left = 1 << 30, right = -1;
  bool only_blue_mix = true;  // red and green never above the background's
};

ink_box ink(const uint32_t* pixels, int width, int height, uint32_t background) {
  ink_box b;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint32_t p = pixels[y * width + x];
      if (p == background) continue;
      b.count++;
      b.pure += p == BLUE;
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      if ((p & 0xFF) > (background & 0xFF) || ((p >> 8) & 0xFF) > ((background >> 8) & 0xFF))
        b.only_blue_mix = false;
    }
  return b;
}

// What the lines report as changed, for the view's repaint.
rect changed_area{0, 0, 0, 0};
void note_changed(int left, int top, int right, int bottom) {
  changed_area = rect_union(changed_area, {left, top, right, bottom});
}

void grey_desktop() {
  create_surfaces();
  std::fill(back_buffer.pixels.begin(), back_buffer.pixels.end(), GREY);
}

}  // namespace

TEST(StatusText, LinesGoDownTwentyEightPixelsAtATimeInBlueOverTheImage) {
  struct { int line; int top; } cases[] = {{1, 28}, {3, 84}, {20, 560}};
  surface_events.changed = note_changed;
  for (auto c : cases) {
    grey_desktop();
    status_line = c.line;
    changed_area = {0, 0, 0, 0};
    show_status(u"Connected to Server");
    EXPECT_EQ(status_line, c.line + 1);
    ink_box b = ink(back_buffer.pixels.data(), desktop_width, desktop_height, GREY);
    ASSERT_GT(b.count, 0) << "line " << c.line;
    EXPECT_GT(b.pure, 0) << "bold stems are solid blue";
    EXPECT_TRUE(b.only_blue_mix) << "text is blue, blended over the grey";
    EXPECT_GE(b.top, c.top);
    EXPECT_LT(b.bottom, c.top + STATUS_FONT_HEIGHT);
    EXPECT_GE(b.left, 10);
    // Only the line is repainted, and all of it.
    EXPECT_TRUE(rect_contains(changed_area, {b.left, b.top, b.right + 1, b.bottom + 1}));
    EXPECT_GE(changed_area.top, c.top - 1);
    EXPECT_LE(changed_area.bottom, c.top + STATUS_FONT_HEIGHT + 1);
  }
  surface_events.changed = nullptr;
}

TEST(StatusText, LinesPastTheBottomAreClippedAndStillCounted) {
  grey_desktop();
  status_line = 21;  // its cell starts at 588 and runs past 600
  show_status(u"gjpqy Logon");
  ink_box b = ink(back_buffer.pixels.data(), desktop_width, desktop_height, GREY);
  EXPECT_GT(b.count, 0);
  EXPECT_GE(b.top, 588);

  grey_desktop();
  status_line = 22;
  show_status(u"Logon");
  EXPECT_EQ(status_line, 23);
  EXPECT_EQ(ink(back_buffer.pixels.data(), desktop_width, desktop_height, GREY).count, 0);
}

TEST(StatusText, TextIsClippedAtEveryEdgeOfASmallImage) {
  // A 12 x 8 image with a guard row on each side: writes outside it would show there.
  constexpr int W = 12, H = 8;
  std::vector<uint32_t> image((H + 2) * W, GREY);
  // Row 0 and row H + 1 are the guards. An unclipped pixel at x = -5 in the first inside row would
  // land in image[7], and one at x = 12 in the last row in image[108], both guard pixels.
  uint32_t* inside = image.data() + W;
  struct { int x, y; } origins[] = {{-5, -6}, {4, 3}, {-40, 0}, {0, -20}, {11, 7}};
  for (auto o : origins) {
    std::fill(image.begin(), image.end(), GREY);
    ASSERT_EQ(draw_status_text(inside, W, H, o.x, o.y, u"WWWWWWWW", BLUE), 1);
    for (int x = 0; x < W; x++) {
      EXPECT_EQ(image[x], GREY) << "above, origin " << o.x << "," << o.y;
      EXPECT_EQ(image[(H + 1) * W + x], GREY) << "below, origin " << o.x << "," << o.y;
    }
  }
  // The loop above would also pass if nothing were drawn, so this checks for ink inside.
  std::fill(image.begin(), image.end(), GREY);
  draw_status_text(inside, W, H, -3, -4, u"WWWW", BLUE);
  EXPECT_GT(ink(inside, W, H, GREY).count, 0) << "the visible part is drawn";
}

TEST(StatusText, SurrogatePairsAndEmptyTextAreHarmless) {
  grey_desktop();
  status_line = 2;
  show_status(u"");
  // A valid pair, then a lone high surrogate. Both calls, the empty one included, use up a line: 2
  // becomes 4.
  show_status(u"\xD83D\xDE00 \xD800 A");
  EXPECT_EQ(status_line, 4);
}
