// SPDX-License-Identifier: Apache-2.0
#include "shell/desktop_size.h"

#include <algorithm>
#include <charconv>

#include "gfx/surface.h"

namespace {

// Servers draw in rows whose width is a multiple of 4 pixels.
int server_width(int width) { return width & ~3; }

// A whole decimal number making up all of text, or -1.
int whole_number(std::string_view text) {
  int value = -1;
  auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && stop == text.data() + text.size() && !text.empty() ? value : -1;
}

}  // namespace

int parse_desktop_size(std::string_view text, desktop_size_choice* out) {
  if (text == "window") {
    *out = {DEFAULT_DESKTOP_WIDTH, DEFAULT_DESKTOP_HEIGHT, true};
    return 1;
  }
  size_t x = text.find('x');
  if (x == std::string_view::npos) return 0;
  int width = whole_number(text.substr(0, x)), height = whole_number(text.substr(x + 1));
  if (width < MIN_ASKED_WIDTH || width > MAX_DESKTOP_WIDTH || height < MIN_ASKED_HEIGHT ||
      height > MAX_DESKTOP_HEIGHT)
    return 0;
  *out = {server_width(width), height, false};
  return 1;
}

void asked_desktop_size(const desktop_size_choice& choice, int view_width, int view_height,
                        int* width, int* height) {
  if (!choice.window) {
    *width = choice.width;
    *height = choice.height;
  } else if (view_width <= 0 || view_height <= 0) {
    *width = DEFAULT_DESKTOP_WIDTH;
    *height = DEFAULT_DESKTOP_HEIGHT;
  } else {
    *width = server_width(std::clamp(view_width, MIN_ASKED_WIDTH, MAX_DESKTOP_WIDTH));
    *height = std::clamp(view_height, MIN_ASKED_HEIGHT, MAX_DESKTOP_HEIGHT);
  }
}
