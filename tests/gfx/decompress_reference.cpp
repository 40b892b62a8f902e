// SPDX-License-Identifier: Apache-2.0
// Bitmap decompression against a plain reference decoder written here, one pixel at a time:
// random streams of every code and form, and the same streams cut off, changed in a few
// bytes or replaced by noise, at 1, 2 and 3 bytes per pixel over odd and even widths. Both
// decoders must give the same result and the same bytes in and around the output, on every
// processor path.
#include "gfx/decompress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/support/cpu_paths.h"

namespace {

using bytes = std::vector<uint8_t>;

// The reference: each code read field by field, each pixel written on its own.
struct reference {
  uint8_t* out;
  size_t width, height, b;
  const uint8_t* in;
  const uint8_t* end;
  size_t p = 0;  // pixels written, in the data's order (bottom row first)
  uint8_t mix[3] = {0xFF, 0xFF, 0xFF};

  uint8_t* pixel(size_t q) const { return out + ((height - 1 - q / width) * width + q % width) * b; }
  uint8_t above(size_t c) const { return p >= width ? pixel(p - width)[c] : 0; }
  bool has(size_t n) const { return static_cast<size_t>(end - in) >= n; }
  // Writes the next pixel as value(c) for each byte c; false when the image is full.
  template <typename F>
  bool put(F value) {
    if (p == width * height) return false;
    uint8_t* d = pixel(p);
    for (size_t c = 0; c < b; c++) d[c] = value(c);
    p++;
    return true;
  }
  bool take(uint8_t* v, size_t n) {
    if (!has(n)) return false;
    std::memcpy(v, in, n), in += n;
    return true;
  }

  int run() {
    int last = -1;
    bool insert_mix = false;
    while (in < end) {
      const uint8_t first = *in++;
      int op;
      size_t count;
      uint8_t fixed_mask = 0;
      if (first < 0xF0) {
        const bool lite = first >= 0xC0;
        op = lite ? 6 + ((first >> 4) & 3) : first >> 5;
        const bool masked = op == 2 || op == 7;
        count = first & (lite ? 0x0F : 0x1F);
        if (count == 0) {
          uint8_t next;
          if (!take(&next, 1)) return 0;
          count = next + (masked ? 1 : lite ? 16 : 32);
        } else if (masked) {
          count *= 8;
        }
      } else if (first <= 0xF8) {
        uint8_t two[2];
        if (!take(two, 2)) return 0;
        op = first & 0x0F;
        count = two[0] | two[1] << 8;
      } else if (first == 0xF9 || first == 0xFA) {
        op = 2, count = 8, fixed_mask = first == 0xF9 ? 0x03 : 0x05;
      } else {
        op = first - 0xF0, count = 1;
      }
      // A fill right after a fill starts with a mix pixel, except where the first row has just
      // ended (or nothing has begun).
      if (op == 0 && last == 0 && p != 0 && p != width) insert_mix = true;
      uint8_t one[3], two[3];
      if (op == 3 && !take(one, b)) return 0;
      if ((op == 6 || op == 7) && !take(mix, b)) return 0;
      if (op == 8 && !(take(one, b) && take(two, b))) return 0;
      if (op == 6) op = 1;
      if (op == 7) op = 2;
      last = op;
      switch (op) {
        case 0:
          if (insert_mix && count > 0) {
            if (!put([&](size_t c) { return static_cast<uint8_t>(above(c) ^ mix[c]); })) return 0;
            insert_mix = false;
            count--;
          }
          for (size_t i = 0; i < count; i++)
            if (!put([&](size_t c) { return above(c); })) return 0;
          break;
        case 1:
          for (size_t i = 0; i < count; i++)
            if (!put([&](size_t c) { return static_cast<uint8_t>(above(c) ^ mix[c]); })) return 0;
          break;
        case 2:
          for (size_t i = 0; i < count; i++) {
            if (!fixed_mask && !has(i / 8 + 1)) return 0;
            const bool set = ((fixed_mask ? fixed_mask : in[i / 8]) >> (i % 8)) & 1;
            if (!put([&](size_t c) { return static_cast<uint8_t>(above(c) ^ (set ? mix[c] : 0)); })) return 0;
          }
          if (!fixed_mask) in += (count + 7) / 8;
          break;
        case 3:
          for (size_t i = 0; i < count; i++)
            if (!put([&](size_t c) { return one[c]; })) return 0;
          break;
        case 4:
          if (!has(count * b)) return 0;
          for (size_t i = 0; i < count; i++, in += b)
            if (!put([&](size_t c) { return in[c]; })) return 0;
          break;
        case 8:
          for (size_t i = 0; i < 2 * count; i++)
            if (!put([&](size_t c) { return i % 2 ? two[c] : one[c]; })) return 0;
          break;
        case 13:
        case 14:
          if (!put([&](size_t) { return static_cast<uint8_t>(op == 13 ? 0xFF : 0); })) return 0;
          break;
        default:
          if (count != 0) return 0;
      }
    }
    return 1;
  }
};

int reference_decompress(uint8_t* out, int width, int height, const uint8_t* data, size_t size, int b) {
  if (b < 1 || b > 3) return 0;
  if (size == 0) return 1;
  if (width <= 0 || height <= 0) width = height = 0;
  reference r{out, static_cast<size_t>(width), static_cast<size_t>(height), static_cast<size_t>(b), data, data + size};
  return r.run();
}

// Random codes in every form that can carry their count.
struct generator {
  std::mt19937 rng;
  int b;
  size_t image;  // pixels in the image, to size the counts

  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
  bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
  void random_bytes(bytes& s, size_t n) {
    for (size_t i = 0; i < n; i++) s.push_back(static_cast<uint8_t>(below(256)));
  }
  // Mostly short counts, some a few rows long, a few as long as the image.
  size_t count() {
    switch (below(4)) {
      case 0: return below(8);
      case 1: return below(40);
      case 2: return below(300);
      default: return below(image + 16);
    }
  }
  // A code of count pixels (pairs for bicolour): short, with a count byte, or long. short_most
  // is the largest short count; masked counts go by eights in the short form and by one in the
  // count byte.
  void code(bytes& s, uint8_t base, uint8_t long_form, size_t n, size_t short_most, bool masked) {
    const size_t byte_from = masked ? 1 : short_most + 1;
    const bool short_fits = masked ? n % 8 == 0 && n >= 8 && n / 8 <= short_most : n >= 1 && n <= short_most;
    const bool byte_fits = n >= byte_from && n < byte_from + 256;
    const size_t form = below(3);
    if (form == 0 && short_fits) {
      s.push_back(static_cast<uint8_t>(base | (masked ? n / 8 : n)));
    } else if (form == 1 && byte_fits) {
      s.push_back(base), s.push_back(static_cast<uint8_t>(n - byte_from));
    } else {
      n = std::min<size_t>(n, 0xFFFF);
      s.insert(s.end(), {long_form, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)});
    }
  }
  // Appends one code and its data.
  void next(bytes& s) {
    size_t n = count();
    switch (below(16)) {
      case 0: case 1: case 2: return code(s, 0x00, 0xF0, n, 31, false);  // fill, often after fill
      case 3: return code(s, 0x20, 0xF1, n, 31, false);
      case 4: code(s, 0x40, 0xF2, n, 31, true); return random_bytes(s, (n + 7) / 8);
      case 5: code(s, 0x60, 0xF3, n, 31, false); return random_bytes(s, b);
      case 6: code(s, 0x80, 0xF4, n, 31, false); return random_bytes(s, n * b);
      case 7: code(s, 0xC0, 0xF6, n, 15, false); return random_bytes(s, b);
      case 8: n = std::min<size_t>(n, 256); code(s, 0xD0, 0xF7, n, 15, true); return random_bytes(s, b + (n + 7) / 8);
      case 9: code(s, 0xE0, 0xF8, n / 2, 15, false); return random_bytes(s, 2 * b);
      case 10: return s.push_back(0xFD);
      case 11: return s.push_back(0xFE);
      case 12: return s.push_back(0xF9);
      case 13: return s.push_back(0xFA);
      case 14: return s.push_back(chance(50) ? 0x00 : 0x20);  // a count byte follows
      default: {
        // Codes without a meaning: with no count they pass, otherwise they fail.
        const uint8_t invalid[] = {0xA0, 0xA3, 0xBF, 0xF5, 0xFB, 0xFC, 0xFF};
        const uint8_t op = invalid[below(sizeof invalid)];
        s.push_back(op);
        if (op == 0xF5) s.insert(s.end(), {0, static_cast<uint8_t>(chance(70) ? 0 : 1)});
      }
    }
  }
  bytes stream(size_t codes) {
    bytes s;
    for (size_t i = 0; i < codes; i++) next(s);
    return s;
  }
  // The stream as it may arrive damaged: cut off, a few bytes changed, or noise.
  bytes damaged(bytes s) {
    switch (below(4)) {
      case 0: return s;
      case 1: s.resize(below(s.size() + 1)); return s;
      case 2:
        for (size_t k = 1 + below(3); k > 0 && !s.empty(); k--) s[below(s.size())] = static_cast<uint8_t>(below(256));
        return s;
      default: s.clear(); random_bytes(s, below(64)); return s;
    }
  }
};

constexpr size_t GUARD = 64;

void random_and_damaged_streams() {
  const int widths[] = {1, 2, 3, 5, 7, 13, 31, 33, 64, 65, 97, 130, 257, 800};
  std::mt19937 pick(20270102);
  for (int b = 1; b <= 3; b++) {
    for (int round = 0; round < 10000; round++) {
      const int width = widths[pick() % std::size(widths)], height = 1 + static_cast<int>(pick() % 6);
      generator g{std::mt19937(pick()), b, static_cast<size_t>(width) * height};
      const bytes data = g.damaged(g.stream(1 + g.below(24)));
      const uint8_t background = static_cast<uint8_t>(pick());
      bytes ours(2 * GUARD + static_cast<size_t>(width) * height * b, background), theirs = ours;
      // Exactly sized, so a read past the data's end lands outside the allocation.
      const bytes copy(data);
      const int got = bitmap_decompress(ours.data() + GUARD, width, height, copy.data(), copy.size(), b);
      const int want = reference_decompress(theirs.data() + GUARD, width, height, data.data(), data.size(), b);
      if (got != want || ours != theirs) {
        std::string text;
        for (uint8_t v : data) text += "0123456789abcdef"[v >> 4], text += "0123456789abcdef"[v & 15];
        ADD_FAILURE() << "b " << b << " width " << width << " height " << height << " data " << text;
        ASSERT_EQ(got, want);
        ASSERT_EQ(ours, theirs);
      }
    }
  }
}

TEST(decompress_reference, random_and_damaged_streams_decode_alike) { on_each_cpu_path(random_and_damaged_streams); }

}  // namespace
