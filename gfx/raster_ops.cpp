// SPDX-License-Identifier: Apache-2.0
// The combining operations: the sixteen two-operand raster functions, brushes, and the
// pattern, memory and tri blts built on them.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "gfx/surface.h"

namespace {

constexpr uint32_t COLOUR_BITS = 0xFFFFFF;

// Each code is computed directly from its truth table (bit 2*s + d); this gives the same
// pixels as the two-step forms (work := NOT S, ...) without touching a scratch surface.
template <int code, typename T>
T apply(T sv, T dv) {
  T r = sv ^ sv;
  if (code & 1) r |= ~sv & ~dv;
  if (code & 2) r |= ~sv & dv;
  if (code & 4) r |= sv & ~dv;
  if (code & 8) r |= sv & dv;
  return r & COLOUR_BITS;
}

// Four pixels at a time: the compiler keeps a plain loop scalar at the default optimisation.
using pixels4 = uint32_t __attribute__((vector_size(16)));

// Codes whose result does not depend on the destination (black, NOT S, S, white): each
// source term appears with the destination and with its complement alike.
constexpr bool reads_destination(int code) {
  return ((code & 1) != 0) != ((code & 2) != 0) || ((code & 4) != 0) != ((code & 8) != 0);
}

template <int code>
void combine(uint32_t* d, const uint32_t* s, int n) {
  int i = 0;
  if constexpr (!reads_destination(code)) {
    // Written without reading: a copy streams the source into rows it never loads.
    const pixels4 none = {};
    for (; i + 4 <= n; i += 4) {
      pixels4 sv;
      std::memcpy(&sv, s + i, sizeof sv);
      sv = apply<code>(sv, none);
      std::memcpy(d + i, &sv, sizeof sv);
    }
    for (; i < n; i++) d[i] = apply<code>(s[i], uint32_t{0});
    return;
  }
  for (; i + 4 <= n; i += 4) {
    pixels4 sv, dv;
    std::memcpy(&sv, s + i, sizeof sv);
    std::memcpy(&dv, d + i, sizeof dv);
    dv = apply<code>(sv, dv);
    std::memcpy(d + i, &dv, sizeof dv);
  }
  for (; i < n; i++) d[i] = apply<code>(s[i], d[i]);
}

// The rows of one combining blt: destination rows follow each other in back_buffer; source
// row k is the first one plus (first_row + k) mod period rows, so a brush repeats its
// eight rows and a bitmap (period = rows) goes straight down.
struct area {
  uint32_t* d;
  const uint32_t* s;
  size_t s_stride;
  int n, rows, first_row, period;
};

// One call per blt and the rows looped inline: no call per row.
template <int code>
void combine_area(const area& a) {
  int j = a.first_row;
  for (int k = 0; k < a.rows; k++) {
    combine<code>(a.d + static_cast<size_t>(k) * desktop_width, a.s + j * a.s_stride, a.n);
    if (++j == a.period) j = 0;
  }
}

using combiner = void (*)(uint32_t*, const uint32_t*, int);
using area_combiner = void (*)(const area&);

template <int... codes>
constexpr std::array<combiner, 16> make_combiners(std::integer_sequence<int, codes...>) {
  return {combine<codes>...};
}

template <int... codes>
constexpr std::array<area_combiner, 16> make_area_combiners(std::integer_sequence<int, codes...>) {
  return {combine_area<codes>...};
}

constexpr std::array<combiner, 16> combiners = make_combiners(std::make_integer_sequence<int, 16>());
constexpr std::array<area_combiner, 16> area_combiners = make_area_combiners(std::make_integer_sequence<int, 16>());

// Hatch patterns as listed, bottom row first; drawing reads them last byte first.
constexpr uint8_t hatch_patterns[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08}, {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
};

constexpr uint8_t BRUSH_HATCHED = 2;
constexpr uint8_t BRUSH_PATTERN = 3;

// The brush's eight rows, top row first; 0 when it is drawn as a solid fore-colour brush
// (every style but hatched and pattern, and a hatch index with no row in the table).
bool brush_rows(const brush& b, uint8_t rows[8]) {
  if (b.style == BRUSH_PATTERN) {
    rows[0] = b.hatch;
    std::copy(b.extra, b.extra + 7, rows + 1);
    return true;
  }
  if (b.style == BRUSH_HATCHED && b.hatch < 6) {
    for (int j = 0; j < 8; j++) rows[j] = hatch_patterns[b.hatch][7 - j];
    return true;
  }
  return false;
}

}  // namespace

void combine_row(int rop_code, uint32_t* d, const uint32_t* s, int n) {
  if (n > 0) combiners[rop_code & 15](d, s, n);
}

namespace {

// The brush rows of a pattern blt: 8 rows of the desktop's width, made by the first blt.
uint32_t* brush_row(int j) {
  if (work_surface.pixels.empty()) {
    work_surface.width = desktop_width;
    work_surface.height = 8;
    work_surface.pixels.assign(static_cast<size_t>(desktop_width) * 8, 0);
  }
  return work_surface.row(j);
}

}  // namespace

void pattern_blt(int rop_code, int x, int y, int cx, int cy, const brush& b, uint32_t back_colour,
                 uint32_t fore_colour) {
  if (!surfaces_exist()) return;
  uint32_t back = resolve_colour(back_colour), fore = resolve_colour(fore_colour);
  clip_rect a = writable_rect(x, y, cx, cy);
  int n = a.right - a.left;
  uint8_t rows[8];
  bool patterned = brush_rows(b, rows);
  if (n > 0 && rop_code != 10) {
    // The brush rows for the columns drawn; the pattern is anchored at the destination's
    // own top-left corner, not at the clipped one.
    int phase = static_cast<int>((static_cast<long long>(a.left) - x) & 7);
    int period = patterned ? 8 : 1;
    for (int j = 0; j < period; j++) {
      uint32_t* w = brush_row(j);
      if (!patterned) fill_row(w, fore, n);
      for (int i = 0; patterned && i < n; i++) w[i] = rows[j] & (0x80 >> ((phase + i) & 7)) ? fore : back;
    }
    int first_row = patterned ? static_cast<int>((static_cast<long long>(a.top) - y) & 7) : 0;
    area_combiners[rop_code & 15]({back_buffer.row(a.top) + a.left, work_surface.row(0),
                                   static_cast<size_t>(work_surface.width), n, a.bottom - a.top, first_row, period});
  }
  mark_area(x, y, cx, cy);
}

void mem_blt(int rop_code, int x, int y, int cx, int cy, const bitmap& source, int src_x, int src_y) {
  if (!surfaces_exist()) return;
  clip_rect a = writable_rect(x, y, cx, cy);
  // Keep only the destination pixels whose source lies inside the bitmap.
  long long dx = static_cast<long long>(src_x) - x, dy = static_cast<long long>(src_y) - y;
  long long left = std::max<long long>(a.left, -dx), right = std::min<long long>(a.right, source.width - dx);
  long long top = std::max<long long>(a.top, -dy), bottom = std::min<long long>(a.bottom, source.height - dy);
  bool complete = source.pixels.size() >= static_cast<size_t>(std::max(source.width, 0)) * std::max(source.height, 0);
  if (complete && left < right && top < bottom && rop_code != 10) {
    int rows = static_cast<int>(bottom - top);
    const uint32_t* s = source.pixels.data() + (top + dy) * source.width + left + dx;
    area_combiners[rop_code & 15]({back_buffer.row(static_cast<int>(top)) + left, s,
                                   static_cast<size_t>(source.width), static_cast<int>(right - left), rows, 0, rows});
  }
  mark_area(x, y, cx, cy);
}

namespace {

struct tri_step {
  bool memory;  // mem_blt, else pattern_blt
  int rop_code;
};

struct tri_sequence {
  int raster_byte;
  int count;
  tri_step steps[3];
};

// The three-operand codes the server uses, as sequences of two-operand steps.
constexpr tri_sequence tri_sequences[] = {
    {0x69, 2, {{true, 6}, {false, 9}, {}}},
    {0xB8, 3, {{false, 6}, {true, 8}, {false, 6}}},
    {0xC0, 2, {{true, 12}, {false, 8}, {}}},
};

constexpr tri_sequence tri_copy = {0, 1, {{true, 12}, {}, {}}};

}  // namespace

void tri_blt(int raster_byte, int x, int y, int cx, int cy, const bitmap& source, int src_x, int src_y,
             const brush& b, uint32_t back_colour, uint32_t fore_colour) {
  const tri_sequence* sequence = &tri_copy;
  for (const tri_sequence& t : tri_sequences)
    if (t.raster_byte == raster_byte) sequence = &t;
  for (int i = 0; i < sequence->count; i++) {
    const tri_step& step = sequence->steps[i];
    if (step.memory)
      mem_blt(step.rop_code, x, y, cx, cy, source, src_x, src_y);
    else
      pattern_blt(step.rop_code, x, y, cx, cy, b, back_colour, fore_colour);
  }
}
