// SPDX-License-Identifier: Apache-2.0
// A screen-like 8-bit desktop image and a plain encoder of the interleaved run-length form,
// for the benchmarks that decode what a server would send. Bench main thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace screen_bench {

constexpr int WIDTH = 800, HEIGHT = 600;

// Appends a code: the short form when the count fits its bits, else the count-byte form,
// else the long form with a 16-bit count.
inline void put_code(std::vector<uint8_t>& s, uint8_t base, uint8_t long_form, size_t count) {
  if (count > 0 && count < 32) {
    s.push_back(static_cast<uint8_t>(base | count));
  } else if (count >= 32 && count < 32 + 256) {
    s.push_back(base);
    s.push_back(static_cast<uint8_t>(count - 32));
  } else {
    s.push_back(long_form);
    s.push_back(static_cast<uint8_t>(count));
    s.push_back(static_cast<uint8_t>(count >> 8));
  }
}

// An 8-bit desktop: background, windows with title bars, gradients and lines of "text".
inline std::vector<uint8_t> screen_image() {
  std::vector<uint8_t> img(static_cast<size_t>(WIDTH) * HEIGHT, 3);
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
  for (int w = 0; w < 6; w++) {
    int x0 = static_cast<int>(next() % 500), y0 = static_cast<int>(next() % 350), ww = 200 + next() % 100, hh = 150 + next() % 100;
    for (int y = y0; y < y0 + hh; y++)
      for (int x = x0; x < x0 + ww; x++) {
        uint8_t v = 7;
        if (y < y0 + 18) v = static_cast<uint8_t>(16 + (x - x0) * 32 / ww);  // title gradient
        else if (x == x0 || x == x0 + ww - 1 || y == y0 + hh - 1) v = 0;
        else if ((y - y0) % 14 < 9 && (x - x0) % 60 < 50 && next() % 3 == 0) v = 0;  // text
        img[static_cast<size_t>(y) * WIDTH + x] = v;
      }
  }
  return img;
}

// Greedy encoder: fills (equal to the row below), colour runs, and copies of the rest. No
// fill follows a fill, so the decoder's inserted mix pixel never comes into play.
inline std::vector<uint8_t> encode(const std::vector<uint8_t>& img, int width, int height) {
  std::vector<uint8_t> seq(img.size());  // pixels in the order the data lists them
  for (int r = 0; r < height; r++) std::memcpy(&seq[static_cast<size_t>(r) * width], &img[static_cast<size_t>(height - 1 - r) * width], width);
  auto above = [&](size_t i) { return i >= size_t(width) ? seq[i - width] : 0; };
  std::vector<uint8_t> s, literal;
  bool last_fill = false;
  auto flush = [&] {
    for (size_t at = 0; at < literal.size(); at += 65535) {
      size_t n = std::min<size_t>(literal.size() - at, 65535);
      put_code(s, 0x80, 0xF4, n);
      s.insert(s.end(), literal.begin() + at, literal.begin() + at + n);
      last_fill = false;
    }
    literal.clear();
  };
  for (size_t i = 0; i < seq.size();) {
    size_t f = 0, c = 0;
    while (i + f < seq.size() && f < 65535 && seq[i + f] == above(i + f)) f++;
    while (i + c < seq.size() && c < 65535 && seq[i + c] == seq[i]) c++;
    if (f >= 4 && f >= c && !(last_fill && literal.empty())) {
      flush();
      put_code(s, 0x00, 0xF0, f);
      last_fill = true;
      i += f;
    } else if (c >= 4) {
      flush();
      put_code(s, 0x60, 0xF3, c);
      s.push_back(seq[i]);
      last_fill = false;
      i += c;
    } else {
      literal.push_back(seq[i++]);
    }
  }
  flush();
  return s;
}

}  // namespace screen_bench
