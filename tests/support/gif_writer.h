// SPDX-License-Identifier: Apache-2.0
// GIF files of our own making for the picture tests. Every code is 8 bits wide and a clear
// code comes every 100 pixels, so writing needs no compressor (and no image library) and
// any reader that follows the format decodes exactly the pixels given.
#pragma once

#include <cstdint>
#include <vector>

struct gif_picture {
  int screen_width = 0, screen_height = 0;
  int left = 0, top = 0, width = 0, height = 0;  // the image; width 0: the whole screen
  int interlaced = 0;
  int transparent = -1;  // colour index marked transparent, -1 none
  std::vector<uint32_t> colours;  // up to 128, 0x00BBGGRR
  std::vector<uint8_t> indices;   // width x height colour indices, rows top-down
};

std::vector<uint8_t> make_gif(const gif_picture& picture);
