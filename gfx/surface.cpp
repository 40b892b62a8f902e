// SPDX-License-Identifier: Apache-2.0
// The desktop image, its scratch surfaces, the palette, the clip rectangle and the plain
// operations: fills, screen copies, lines and bitmap conversion. The combining operations
// (pattern, memory and tri blts) live in raster_ops.cpp.
#include "gfx/surface.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "gfx/cpu_paths.h"
#include "gfx/view_state.h"

surface back_buffer;
int desktop_width = DEFAULT_DESKTOP_WIDTH, desktop_height = DEFAULT_DESKTOP_HEIGHT;
surface work_surface;
uint32_t palette[256];
int32_t drawing_depth = 8;
surface_hooks surface_events;
uint64_t converted_pixels = 0;
clip_rect clip = {0, 0, DEFAULT_DESKTOP_WIDTH, DEFAULT_DESKTOP_HEIGHT};

namespace {

constexpr uint32_t BLACK = 0x000000;
constexpr uint32_t WHITE = 0xFFFFFF;

void make_surface(surface& s) {
  s.width = desktop_width;
  s.height = desktop_height;
  s.pixels.assign(static_cast<size_t>(desktop_width) * desktop_height, BLACK);
}

void release_surface(surface& s) {
  s.width = 0;
  s.height = 0;
  std::vector<uint32_t>().swap(s.pixels);
}

int saturate(long long v) {
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// The bounds are held in locals, as the stores could otherwise alias them and reload them
// every row.
void fill_rows(clip_rect a, uint32_t colour) {
  int n = a.right - a.left;
  if (n <= 0 || a.bottom <= a.top) return;  // empty: its top row may lie past the image
  size_t width = static_cast<size_t>(back_buffer.width);
  uint32_t* first = back_buffer.row(a.top) + a.left;
  for (int y = 0; y < a.bottom - a.top; y++) fill_row(first + y * width, colour, n);
}

// Built for AVX2 too: two stores a cache line instead of four.
void fill_area(clip_rect a, uint32_t colour) { cpu_variant_for(row_versions<fill_rows>::table)(a, colour); }

}  // namespace

// The raster functions are computed directly, so no surface holds inverted sources, and
// glyphs are drawn from their masks, so none holds black: only the desktop is made here.
void create_surfaces() {
  if (!surfaces_exist()) make_surface(back_buffer);
}

void destroy_surfaces() { release_surface(work_surface); }

bool surfaces_exist() { return back_buffer.width == desktop_width && back_buffer.height == desktop_height; }

int resize_desktop(int width, int height) {
  if (width < 1 || height < 1 || width > MAX_DESKTOP_WIDTH || height > MAX_DESKTOP_HEIGHT) return 0;
  if (width == desktop_width && height == desktop_height) return 1;
  desktop_width = width;
  desktop_height = height;
  bool made = !back_buffer.pixels.empty();
  release_surface(back_buffer);  // an image of the old size gives its memory back
  if (made) make_surface(back_buffer);
  release_surface(work_surface);  // the brush rows were as wide as the old desktop
  reset_clip();
  return 1;
}


void set_palette_entries(const uint8_t* records, int count) {
  if (count < 1 || count > 256 || !records) return;
  for (int n = 0; n < count; n++) {
    const uint8_t* r = records + 4 * n;
    palette[n] = r[1] | (r[2] << 8) | (r[3] << 16);
  }
}

void set_clip(int x, int y, int cx, int cy) {
  clip = {x, y, saturate(static_cast<long long>(x) + cx), saturate(static_cast<long long>(y) + cy)};
}

void reset_clip() { clip = {0, 0, desktop_width, desktop_height}; }

void mark_changed(int left, int top, int right, int bottom) {
  surface_dirty = 1;
  if (surface_events.changed) surface_events.changed(left, top, right, bottom);
}

void mark_area(int x, int y, int cx, int cy) {
  mark_changed(x, y, saturate(static_cast<long long>(x) + cx), saturate(static_cast<long long>(y) + cy));
}

clip_rect writable_rect(int x, int y, int cx, int cy) {
  long long left = std::max<long long>({x, clip.left, 0});
  long long top = std::max<long long>({y, clip.top, 0});
  long long right = std::min<long long>({static_cast<long long>(x) + cx, clip.right, back_buffer.width});
  long long bottom = std::min<long long>({static_cast<long long>(y) + cy, clip.bottom, back_buffer.height});
  if (right <= left || bottom <= top) return {0, 0, 0, 0};
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom)};
}

void fill_rect(int x, int y, int cx, int cy, uint32_t colour_value) {
  if (!surfaces_exist()) return;
  fill_area(writable_rect(x, y, cx, cy), resolve_colour(colour_value));
  mark_area(x, y, cx, cy);
}

void dest_blt(int code, int x, int y, int cx, int cy) {
  if (!surfaces_exist()) return;
  clip_rect a = writable_rect(x, y, cx, cy);
  if (code == 5) {
    for (int row = a.top; row < a.bottom; row++) {
      uint32_t* d = back_buffer.row(row) + a.left;
      combine_row(5, d, d, a.right - a.left);  // NOT D: the source is not read
    }
  } else {
    fill_area(a, code == 15 ? WHITE : BLACK);
  }
  mark_area(x, y, cx, cy);
}

void screen_blt(int x, int y, int cx, int cy, int src_x, int src_y) {
  if (!surfaces_exist()) return;
  clip_rect a = writable_rect(x, y, cx, cy);
  // Keep only the destination pixels whose source lies inside the image.
  long long dx = static_cast<long long>(src_x) - x, dy = static_cast<long long>(src_y) - y;
  long long left = std::max<long long>(a.left, -dx), right = std::min<long long>(a.right, desktop_width - dx);
  long long top = std::max<long long>(a.top, -dy), bottom = std::min<long long>(a.bottom, desktop_height - dy);
  if (left < right && top < bottom) {
    size_t bytes = static_cast<size_t>(right - left) * sizeof(uint32_t);
    // Rows run away from the overlap, and memmove handles it within a row, so every
    // pixel is read before it is overwritten.
    bool upward = dy < 0;
    for (long long i = 0; i < bottom - top; i++) {
      long long row = upward ? bottom - 1 - i : top + i;
      std::memmove(back_buffer.row(static_cast<int>(row)) + left,
                   back_buffer.row(static_cast<int>(row + dy)) + left + dx, bytes);
    }
  }
  mark_area(x, y, cx, cy);
}

namespace {

// The k range [first, last) of a line's major-axis steps m0 + step * k that land in [lo, hi).
void steps_inside(long long m0, int step, long long lo, long long hi, long long& first, long long& last) {
  if (step > 0) {
    first = std::max(first, lo - m0);
    last = std::min(last, hi - m0);
  } else {
    first = std::max(first, m0 - hi + 1);
    last = std::min(last, m0 - lo + 1);
  }
}

}  // namespace

void draw_line(int x1, int y1, int x2, int y2, uint32_t pen_colour_value) {
  if (!surfaces_exist()) return;
  uint32_t colour = resolve_colour(pen_colour_value);
  clip_rect a = writable_rect(0, 0, desktop_width, desktop_height);
  long long dx = static_cast<long long>(x2) - x1, dy = static_cast<long long>(y2) - y1;
  bool x_major = std::llabs(dx) >= std::llabs(dy);
  long long length = x_major ? std::llabs(dx) : std::llabs(dy);
  long long minor_length = x_major ? std::llabs(dy) : std::llabs(dx);
  int major_step = (x_major ? dx : dy) < 0 ? -1 : 1;
  int minor_step = (x_major ? dy : dx) < 0 ? -1 : 1;
  long long m0 = x_major ? x1 : y1, n0 = x_major ? y1 : x1;
  // Only the steps inside the clip on the major axis are walked, so a line's cost is
  // bounded by the image size whatever its end points.
  long long first = 0, last = length;
  steps_inside(m0, major_step, x_major ? a.left : a.top, x_major ? a.right : a.bottom, first, last);
  for (long long k = first; k < last; k++) {
    // Minor offset rounded to nearest: the pixels a midpoint walk gives; the end point
    // (k = length) is never drawn.
    __int128 offset = (static_cast<__int128>(2) * k * minor_length + length) / (2 * static_cast<__int128>(length));
    long long m = m0 + major_step * k, n = n0 + minor_step * static_cast<long long>(offset);
    long long px = x_major ? m : n, py = x_major ? n : m;
    if (px >= a.left && px < a.right && py >= a.top && py < a.bottom)
      back_buffer.row(static_cast<int>(py))[px] = colour;
  }
  mark_changed(std::min(x1, x2), std::min(y1, y2), saturate(std::max<long long>(x1, x2) + 1),
               saturate(std::max<long long>(y1, y2) + 1));
}

namespace {

// Copies the top-left cx x cy part of a width x height image of B-byte pixels to (x, y),
// converting each with convert; the part is cut to the image so no read leaves it. Row r of
// the image starts stride bytes after row r - 1.
template <int B, typename conversion>
void copy_image(int x, int y, int cx, int cy, int width, int height, const uint8_t* top_row, ptrdiff_t stride,
                conversion convert) {
  if (!surfaces_exist()) return;
  if (top_row && width > 0 && height > 0) {
    clip_rect a = writable_rect(x, y, std::min(cx, width), std::min(cy, height));
    int n = a.right - a.left;
    for (int row = a.top; row < a.bottom; row++) {
      const uint8_t* s = top_row + (row - y) * stride + static_cast<ptrdiff_t>(a.left - x) * B;
      uint32_t* d = back_buffer.row(row) + a.left;
      for (int i = 0; i < n; i++) d[i] = convert(s + i * B);
    }
    converted_pixels += static_cast<uint64_t>(n) * (a.bottom - a.top);
  }
  mark_area(x, y, cx, cy);
}

constexpr uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }
constexpr uint32_t expand6(uint32_t v) { return (v << 2) | (v >> 4); }

uint32_t colour_index(const uint8_t* p) { return palette[*p]; }

uint32_t colour_555(const uint8_t* p) {
  uint32_t v = p[0] | p[1] << 8;
  return expand5(v >> 10 & 31) | expand5(v >> 5 & 31) << 8 | expand5(v & 31) << 16;
}

uint32_t colour_565(const uint8_t* p) {
  uint32_t v = p[0] | p[1] << 8;
  return expand5(v >> 11 & 31) | expand6(v >> 5 & 63) << 8 | expand5(v & 31) << 16;
}

uint32_t colour_bgr(const uint8_t* p) { return p[2] | p[1] << 8 | static_cast<uint32_t>(p[0]) << 16; }

uint32_t colour_value(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v & 0xFFFFFF;
}

}  // namespace

uint32_t resolve_colour(uint32_t value) {
  const uint8_t low[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  switch (drawing_depth) {
    case 15: return colour_555(low);
    case 16: return colour_565(low);
    case 24: return value & 0xFFFFFF;
    default: return value <= 255 ? palette[value] : value & 0xFFFFFF;
  }
}

void draw_bitmap(int x, int y, int cx, int cy, int width, int height, const uint8_t* pixels) {
  copy_image<1>(x, y, cx, cy, width, height, pixels, width, colour_index);
}

void draw_bitmap_colours(int x, int y, int cx, int cy, int width, int height, const uint32_t* pixels) {
  copy_image<4>(x, y, cx, cy, width, height, reinterpret_cast<const uint8_t*>(pixels),
                static_cast<ptrdiff_t>(width) * 4, colour_value);
}

void draw_bitmap_rows(int x, int y, int cx, int cy, int width, int height, const uint8_t* top_row,
                      ptrdiff_t stride, pixel_layout layout) {
  switch (layout) {  // one conversion loop per layout, so the pixel form is not looked up per pixel
    case pixel_layout::index8: return copy_image<1>(x, y, cx, cy, width, height, top_row, stride, colour_index);
    case pixel_layout::rgb555: return copy_image<2>(x, y, cx, cy, width, height, top_row, stride, colour_555);
    case pixel_layout::rgb565: return copy_image<2>(x, y, cx, cy, width, height, top_row, stride, colour_565);
    case pixel_layout::bgr24: return copy_image<3>(x, y, cx, cy, width, height, top_row, stride, colour_bgr);
  }
}

int cached_pixel_layout(int bytes_per_pixel, pixel_layout* layout) {
  switch (bytes_per_pixel) {
    case 1: *layout = pixel_layout::index8; return 1;
    case 2: *layout = drawing_depth == 15 ? pixel_layout::rgb555 : pixel_layout::rgb565; return 1;
    case 3: *layout = pixel_layout::bgr24; return 1;
    default: return 0;
  }
}

namespace {

// One conversion loop per layout, as for the image.
template <int B, typename Convert>
void convert_rows(int width, int height, const uint8_t* top_row, ptrdiff_t stride, uint32_t* to,
                  Convert convert) {
  for (int y = 0; y < height; y++, to += width) {
    const uint8_t* from = top_row + y * stride;
    for (int x = 0; x < width; x++) to[x] = convert(from + x * B);
  }
}

}  // namespace

int make_cached_bitmap_rows(int width, int height, const uint8_t* top_row, ptrdiff_t stride, bitmap* out,
                            pixel_layout layout) {
  // Cached bitmaps come with 8-bit sizes; anything far larger is refused rather than
  // risking an allocation that cannot be made.
  constexpr int LIMIT = 4096;
  if (!top_row || !out || width < 1 || height < 1 || width > LIMIT || height > LIMIT) return 0;
  size_t count = static_cast<size_t>(width) * height;
  out->width = width;
  out->height = height;
  out->pixels.resize(count);  // from the pool, not zero-filled: every pixel is written below
  uint32_t* to = out->pixels.data();
  switch (layout) {
    case pixel_layout::index8: convert_rows<1>(width, height, top_row, stride, to, colour_index); break;
    case pixel_layout::rgb555: convert_rows<2>(width, height, top_row, stride, to, colour_555); break;
    case pixel_layout::rgb565: convert_rows<2>(width, height, top_row, stride, to, colour_565); break;
    case pixel_layout::bgr24: convert_rows<3>(width, height, top_row, stride, to, colour_bgr); break;
  }
  converted_pixels += count;
  return 1;
}

int make_cached_bitmap(int width, int height, const uint8_t* pixels, bitmap* out) {
  return make_cached_bitmap_rows(width, height, pixels, width, out);
}
