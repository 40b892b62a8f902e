// SPDX-License-Identifier: Apache-2.0
// Writes the program's icon (icon resource 101, as the about dialog shows it) for the
// desktop, in the hicolor theme layout below DIR: make_icon DIR SIZE... writes
// DIR/NxN/apps/orvin-rd.png for each size N (a multiple of 16) and
// DIR/scalable/apps/orvin-rd.svg.
// The resource's transparent pixels become alpha 0. Exit status 0 when all are written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/platform.h"
#include "res/resource_ids.h"
#include "res/resources.h"

namespace {

constexpr int PICTURE_SIDE = 16;  // the picture the icon resource doubles
constexpr int MAX_SIDE = 1024;
constexpr uint32_t TRANSPARENT_KEY = 0x00FF00FF;
constexpr uint32_t OPAQUE = 0xFF000000;

struct icon_pixels {
  int side;
  std::vector<uint32_t> rgba;  // 0xAABBGGRR, rows top-down
};

icon_pixels with_alpha(const image_strip& icon) {
  icon_pixels out{icon.width, {}};
  for (int i = 0; i < icon.width * icon.height; i++)
    out.rgba.push_back(icon.pixels[i] == TRANSPARENT_KEY ? 0 : icon.pixels[i] | OPAQUE);
  return out;
}

// How much of source pixel i lies under target pixel t, in units of 1 / (from * to) of a
// source pixel's side, when `from` pixels are scaled to `to`.
int overlap(int t, int i, int from, int to) {
  int begin = std::max(t * from, i * to), end = std::min((t + 1) * from, (i + 1) * to);
  return std::max(0, end - begin);
}

// The area average of every source pixel the target pixel covers, weighted by alpha, so a
// transparent pixel lends no colour to its neighbours. The sizes are multiples of the
// picture's 16 pixels, so every target pixel lies within one picture pixel and stays crisp.
uint32_t average(const icon_pixels& from, int tx, int ty, int to) {
  uint64_t sum[4] = {};
  for (int y = 0; y < from.side; y++) {
    int wy = overlap(ty, y, from.side, to);
    for (int x = 0; wy && x < from.side; x++) {
      uint64_t w = uint64_t(wy) * overlap(tx, x, from.side, to);
      uint32_t p = from.rgba[y * from.side + x];
      uint64_t alpha_w = w * (p >> 24);
      for (int c = 0; c < 3; c++) sum[c] += alpha_w * ((p >> (8 * c)) & 0xFF);
      sum[3] += alpha_w;
    }
  }
  uint64_t area = uint64_t(from.side) * from.side;
  if (sum[3] == 0) return 0;
  uint32_t out = static_cast<uint32_t>((sum[3] + area / 2) / area) << 24;
  for (int c = 0; c < 3; c++) out |= static_cast<uint32_t>((sum[c] + sum[3] / 2) / sum[3]) << (8 * c);
  return out;
}

std::vector<uint32_t> scaled(const icon_pixels& from, int to) {
  std::vector<uint32_t> out(static_cast<size_t>(to) * to);
  for (int y = 0; y < to; y++)
    for (int x = 0; x < to; x++) out[y * to + x] = average(from, x, y, to);
  return out;
}

// "#RRGGBB" of a 0xAABBGGRR pixel.
std::string hex_colour(uint32_t p) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
  return text;
}

// The picture as one rectangle for each run of a colour along a row.
std::string svg_of(const icon_pixels& icon) {
  int n = icon.side;
  std::string side = std::to_string(n);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 " +
                    side + " " + side + "\" shape-rendering=\"crispEdges\">\n";
  for (int y = 0; y < n; y++)
    for (int x = 0, run = 1; x < n; x += run) {
      const uint32_t* row = &icon.rgba[y * n];
      for (run = 1; x + run < n && row[x + run] == row[x]; run++) {
      }
      if ((row[x] >> 24) == 0) continue;
      svg += "  <rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
             std::to_string(run) + "\" height=\"1\" fill=\"" + hex_colour(row[x]) + "\"/>\n";
    }
  return svg + "</svg>\n";
}

// DIR/<theme size>/apps/, made when missing.
std::string apps_directory(const std::string& dir, const std::string& size) {
  std::filesystem::path apps = std::filesystem::path(dir) / size / "apps";
  std::error_code error;
  std::filesystem::create_directories(apps, error);
  return apps.string() + "/";
}

// The sizes asked for, or nothing when one is not a multiple of the picture's side.
std::vector<int> sizes_of(int count, char** texts) {
  std::vector<int> sizes;
  for (int i = 0; i < count; i++) {
    int size = std::atoi(texts[i]);
    if (size <= 0 || size > MAX_SIDE || size % PICTURE_SIDE != 0) return {};
    sizes.push_back(size);
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  set_resource_templates(program_resources());
  const image_strip* icon = find_icon(ICON_PROGRAM);
  std::vector<int> sizes = argc > 2 ? sizes_of(argc - 2, argv + 2) : std::vector<int>{};
  if (sizes.empty() || !icon || icon->width != icon->height) {
    std::fputs("usage: make_icon DIR SIZE... (multiples of 16 up to 1024)\n", stderr);
    return 64;
  }
  icon_pixels source = with_alpha(*icon);
  for (int size : sizes) {
    std::string side = std::to_string(size);
    std::string file = apps_directory(argv[1], side + "x" + side) + "orvin-rd.png";
    std::vector<uint32_t> pixels = scaled(source, size);
    if (!write_png_with_alpha(file.c_str(), pixels.data(), size, size, size)) return 1;
  }
  std::ofstream svg(apps_directory(argv[1], "scalable") + "orvin-rd.svg");
  svg << svg_of(source);
  svg.close();
  return svg ? 0 : 1;
}
