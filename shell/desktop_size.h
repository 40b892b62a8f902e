// SPDX-License-Identifier: Apache-2.0
// The desktop size a user asks for, as the "desktop_size" setting and --size give it:
// "WxH" from 200 x 200 to 4096 x 2048, or "window", the view area when a connection starts.
#pragma once

#include <string_view>

constexpr int MIN_ASKED_WIDTH = 200, MIN_ASKED_HEIGHT = 200;

struct desktop_size_choice {
  int width = 800, height = 600;
  bool window = false;  // the view area instead of width x height
};

// 1 with the choice text names ("1024x768", "window"); 0 for anything else, a size out of
// range included. The width is taken down to a multiple of 4, as servers require.
int parse_desktop_size(std::string_view text, desktop_size_choice* out);
// The size a connection asks for: the choice's own, or for "window" the view given (brought
// into range, its width down to a multiple of 4); with no view (headless) 800 x 600.
void asked_desktop_size(const desktop_size_choice& choice, int view_width, int view_height,
                        int* width, int* height);
