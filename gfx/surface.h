// SPDX-License-Identifier: Apache-2.0
// The drawing surface: the desktop image (800 x 600 unless the server says another size),
// its scratch surfaces, the palette and the raster operations the drawing orders, bitmap
// updates and status text end in.
// UI thread only. Pixels are 32-bit values 0x00BBGGRR, so the bytes in memory are
// R, G, B, 0 and a row can go to the screen unconverted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// The desktop's size: the server's, 800 x 600 until it says another; at most 4096 x 2048.
constexpr int DEFAULT_DESKTOP_WIDTH = 800, DEFAULT_DESKTOP_HEIGHT = 600;
constexpr int MAX_DESKTOP_WIDTH = 4096, MAX_DESKTOP_HEIGHT = 2048;
extern int desktop_width, desktop_height;

struct surface {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // rows top-down, width pixels each
  uint32_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * width; }
  const uint32_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * width; }
};

extern surface back_buffer;  // the desktop image every drawing lands in, shown by the view
// Scratch: the eight brush rows of a pattern blt, made by the first one that needs them.
extern surface work_surface;
extern uint32_t palette[256];  // the server's colour table, for 8-bit drawing
// Bitmap pixels converted into the image or a cached bitmap since the program started: the
// work a peer's bitmaps cost, read by tests and benchmarks.
extern uint64_t converted_pixels;

// Bitmap pixels come from the bitmap pool (gfx/cache.cpp) and are left as they are when
// made: whoever makes a bitmap writes every pixel, so nothing is zero-filled first.
void* bitmap_pool_take(size_t bytes);
void bitmap_pool_give(void* block, size_t bytes);
template <typename T>
struct pooled_allocator {
  using value_type = T;
  pooled_allocator() = default;
  template <typename U>
  pooled_allocator(const pooled_allocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(bitmap_pool_take(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { bitmap_pool_give(p, n * sizeof(T)); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;  // default-initialised: no zero fill
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(static_cast<A&&>(a)...);
  }
  bool operator==(const pooled_allocator&) const { return true; }
};
using bitmap_pixels = std::vector<uint32_t, pooled_allocator<uint32_t>>;

// A cached bitmap in back_buffer format (made by make_cached_bitmap).
struct bitmap {
  int width = 0;
  int height = 0;
  bitmap_pixels pixels;
};

// Brush state carried by the pattern-blt and tri-blt orders.
struct brush {
  uint8_t origin_x = 0;
  uint8_t origin_y = 0;
  uint8_t style = 0;  // 0 solid, 2 hatched, 3 pattern; others drawn solid
  uint8_t hatch = 0;
  uint8_t extra[7] = {};
};

// The clip rectangle (left, top, right, bottom; right and bottom exclusive).
struct clip_rect {
  int left, top, right, bottom;
};
extern clip_rect clip;  // the bounds rectangle every drawing operation honours

// create_surfaces makes the desktop image (black); the scratch rows are made on first use.
// destroy_surfaces releases the scratch rows (at exit). surfaces_exist: the image is there.
void create_surfaces();
// The desktop becomes width x height (1..MAX_DESKTOP_*): a new image, black, when the size
// changes (and the clip and scratch rows follow it). 0 for a size it cannot hold.
int resize_desktop(int width, int height);
void destroy_surfaces();
bool surfaces_exist();

// Bits per pixel of the session (8, 15, 16 or 24): how colours in orders are read. 8 at
// program start; the protocol layers keep it (as colour_depth).
extern int32_t drawing_depth;
// A colour of an order as 0x00BBGGRR. At 8 bits a value of at most 255 is a palette index
// and a larger one the colour itself; above 8 bits a value is always a pixel of the
// session's depth (555, 565, or 24-bit red, green, blue from the low byte up), never an
// index: a dark blue would otherwise be drawn as a palette entry.
uint32_t resolve_colour(uint32_t value);
void set_palette_entries(const uint8_t* records, int count);

void set_clip(int x, int y, int cx, int cy);
void reset_clip();

// How the drawing tells the owner of the view what happened; each member may be null
// (nothing is told). changed: a desktop rectangle (right and bottom exclusive) was drawn;
// desktop_saved: the server saved a desktop rectangle (the first save of a session is the
// sign that the logon screen is up), told on every save once the surfaces exist, also one
// the area refuses.
struct surface_hooks {
  void (*changed)(int left, int top, int right, int bottom) = nullptr;
  void (*desktop_saved)() = nullptr;
};
extern surface_hooks surface_events;  // wired once from the owner's events

// Marks a changed desktop rectangle: sets surface_dirty and tells surface_events.changed.
void mark_changed(int left, int top, int right, int bottom);
// mark_changed(x, y, x + cx, y + cy), the sums saturating instead of overflowing.
void mark_area(int x, int y, int cx, int cy);
// The part of (x, y, cx, cy) that drawing may change: inside the clip rectangle and the
// image. Empty when right <= left or bottom <= top. Used by every operation that draws.
clip_rect writable_rect(int x, int y, int cx, int cy);
// Sets n pixels to colour. Inline, so a fill is one loop over its rows; sixteen pixels (a
// cache line) a step, then four: a four-pixel loop spent more on its steps than on the
// stores in the small rectangles orders fill.
inline void fill_row(uint32_t* d, uint32_t colour, int n) {
  using pixels16 = uint32_t __attribute__((vector_size(64)));
  using pixels4 = uint32_t __attribute__((vector_size(16)));
  pixels4 v = {colour, colour, colour, colour};
  pixels16 w = {colour, colour, colour, colour, colour, colour, colour, colour,
                colour, colour, colour, colour, colour, colour, colour, colour};
  int i = 0;
  for (; i + 16 <= n; i += 16) __builtin_memcpy(d + i, &w, sizeof w);
  for (; i + 4 <= n; i += 4) __builtin_memcpy(d + i, &v, sizeof v);
  for (; i < n; i++) d[i] = colour;
}
// D := rop_code(S, D) for n pixels (rop_code 0..15; bit 2*s + d of it is the result bit).
void combine_row(int rop_code, uint32_t* d, const uint32_t* s, int n);

void dest_blt(int code, int x, int y, int cx, int cy);
void pattern_blt(int rop_code, int x, int y, int cx, int cy, const brush& b, uint32_t back_colour,
                 uint32_t fore_colour);
void screen_blt(int x, int y, int cx, int cy, int src_x, int src_y);
void fill_rect(int x, int y, int cx, int cy, uint32_t colour_value);
void draw_line(int x1, int y1, int x2, int y2, uint32_t pen_colour_value);
void save_desktop(uint32_t offset, int x, int y, int cx, int cy);
void restore_desktop(uint32_t offset, int x, int y, int cx, int cy);
void mem_blt(int rop_code, int x, int y, int cx, int cy, const bitmap& source, int src_x, int src_y);
void tri_blt(int raster_byte, int x, int y, int cx, int cy, const bitmap& source, int src_x,
             int src_y, const brush& b, uint32_t back_colour, uint32_t fore_colour);
// pixels: width x height bytes of 8-bit palette indices, rows top-down.
void draw_bitmap(int x, int y, int cx, int cy, int width, int height, const uint8_t* pixels);
// The same for direct-colour pixels already resolved to 0x00BBGGRR values.
void draw_bitmap_colours(int x, int y, int cx, int cy, int width, int height, const uint32_t* pixels);
// The pixel forms of bitmap updates: palette indices, 15 and 16-bit little-endian words
// (red in the high bits), and 3-byte blue, green, red.
enum class pixel_layout : uint8_t { index8, rgb555, rgb565, bgr24 };
// The same for a width x height image in layout whose rows lie stride bytes apart from the
// top row on (a negative stride for rows sent bottom row first): only the pixels that land
// in the image are read and converted.
void draw_bitmap_rows(int x, int y, int cx, int cy, int width, int height, const uint8_t* top_row,
                      ptrdiff_t stride, pixel_layout layout);
// The layout of cached pixels of that many bytes: 2-byte pixels are read at the session's
// depth (15 or 16), whatever a cache order says of them. 0 for another size.
int cached_pixel_layout(int bytes_per_pixel, pixel_layout* layout);
// Returns 0 when the bitmap cannot be made. pixels: palette indices, rows top-down.
int make_cached_bitmap(int width, int height, const uint8_t* pixels, bitmap* out);
// The same from rows in layout, stride bytes apart from the top row on (negative: sent
// bottom row first).
int make_cached_bitmap_rows(int width, int height, const uint8_t* top_row, ptrdiff_t stride, bitmap* out,
                            pixel_layout layout = pixel_layout::index8);
