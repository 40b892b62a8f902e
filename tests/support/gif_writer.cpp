// SPDX-License-Identifier: Apache-2.0
#include "tests/support/gif_writer.h"

#include <cstddef>

namespace {

// Builds a GIF in memory by appending its parts in file order to one byte vector: header, screen
// size, colour table, optional transparency, one image, trailer. Two-byte numbers go low byte
// first. row_order decides which row comes next; the pixel loop turns rows into codes, which are
// cut into sub-blocks at the end.
void put16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Row order of the image data: four passes when interlaced.
std::vector<int> row_order(int height, int interlaced) {
  std::vector<int> rows;
  if (!interlaced) {
    for (int y = 0; y < height; y++) rows.push_back(y);
    return rows;
  }
  const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  // For 10 rows the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9.
  for (int pass = 0; pass < 4; pass++)
    for (int y = start[pass]; y < height; y += step[pass]) rows.push_back(y);
  return rows;
}

}  // namespace

std::vector<uint8_t> make_gif(const gif_picture& p) {
  int width = p.width ? p.width : p.screen_width, height = p.width ? p.height : p.screen_height;
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  put16(out, p.screen_width);
  put16(out, p.screen_height);
  out.insert(out.end(), {0xF6, 0, 0});  // a global table of 128 colours
  for (int i = 0; i < 128; i++) {
    uint32_t c = i < static_cast<int>(p.colours.size()) ? p.colours[i] : 0;
    out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
  }
  if (p.transparent >= 0)
    out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, uint8_t(p.transparent), 0});
  out.push_back(0x2C);
  put16(out, p.left);
  put16(out, p.top);
  put16(out, width);
  put16(out, height);
  out.push_back(p.interlaced ? 0x40 : 0);
  out.push_back(7);  // minimum code size: codes start 8 bits wide, clear 128, end 129
  std::vector<uint8_t> codes = {128};
  int since_clear = 0;
  for (int y : row_order(height, p.interlaced))
    for (int x = 0; x < width; x++) {
      // Each code after the first since a clear adds a table entry, from 130 up. 100 pixels end at
      // entry 228, below 256, where codes would grow to 9 bits. The pixel behind a new clear
      // counts as the first.
      if (since_clear++ == 100) {
        codes.push_back(128);
        since_clear = 1;
      }
      codes.push_back(p.indices[static_cast<size_t>(y) * width + x] & 0x7F);
    }
  codes.push_back(129);
  // A sub-block's length is one byte, so it holds at most 255; the zero length below ends the
  // chain.
  for (size_t i = 0; i < codes.size(); i += 255) {
    size_t n = codes.size() - i < 255 ? codes.size() - i : 255;
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), codes.begin() + i, codes.begin() + i + n);
  }
  out.insert(out.end(), {0, 0x3B});
  return out;
}
