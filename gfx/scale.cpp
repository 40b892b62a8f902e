// SPDX-License-Identifier: Apache-2.0
// The scalers of the scaled views. The box filter is separable: each needed source row is
// first averaged across into 16-bit channel sums (weights in 256ths), then rows are
// averaged down with weights in 256ths, so a screen pixel is rounded once. Two paths give
// the same pixels: one in AVX2 for the geometries whose taps fit its tables, one for any
// processor and geometry. The tap tables stay from one call to the next while the
// geometry and the processor path in use do.
#include "gfx/scale.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

#include "gfx/cpu_paths.h"

namespace {

constexpr int WEIGHT_ONE = 256;
constexpr uint32_t HALF = WEIGHT_ONE * WEIGHT_ONE / 2;  // rounds the weighed sum
static_assert(std::endian::native == std::endian::little, "lanes are read as R, G, B, 0");

// The taps of one axis: screen position i reads taps begin[i] .. begin[i + 1] - 1.
struct axis_taps {
  std::vector<int> begin;
  std::vector<int> index;       // image column or row
  std::vector<uint32_t> weight;  // in 256ths
};

// Screen position i covers [i * extent, (i + 1) * extent) in units of 1/n source pixel;
// source pixel k covers [k * n, (k + 1) * n). Weights are differences of a rounded running
// sum, so the taps of one position add up to exactly 256. Taps outside [0, limit) are left
// out (black) unless kept.
void make_taps(axis_taps& t, int start, int extent, int n, int limit, int keep_outside) {
  t.begin.assign(1, 0);
  t.index.clear();
  t.weight.clear();
  long long e = std::max(extent, 1);
  for (long long i = 0; i < n; i++) {
    long long lo = i * e, hi = lo + e;
    auto cumulative = [&](long long x) { return ((x - lo) * WEIGHT_ONE + e / 2) / e; };
    for (long long k = lo / n; k * n < hi; k++) {
      long long a = std::max(lo, k * n), b = std::min(hi, (k + 1) * n);
      long long w = cumulative(b) - cumulative(a);
      long long at = start + k;
      if (w > 0 && (keep_outside || (at >= 0 && at < limit))) {
        t.index.push_back(static_cast<int>(at));
        t.weight.push_back(static_cast<uint32_t>(w));
      }
    }
    t.begin.push_back(static_cast<int>(t.index.size()));
  }
}

// The path for any processor and geometry. The column taps in a fixed width: screen column
// i weighs count source columns from first[i] on (zero weights pad), read from a row spread
// out beforehand, with black beyond the image, so the inner loop has neither bounds nor gaps.
struct column_taps {
  std::vector<int> first;        // relative to lo
  std::vector<uint32_t> weight;  // count per column
  int count = 1, lo = 0, span = 0;
  std::vector<uint64_t> spread_row;  // span lanes: source columns lo .. lo + span - 1
} columns;

void make_column_taps(const scale_source& s, int w) {
  axis_taps t;
  make_taps(t, s.sx, s.sw, w, s.image->width, 1);
  columns.count = 1;
  for (int i = 0; i < w; i++)
    if (t.begin[i + 1] > t.begin[i])
      columns.count = std::max(columns.count, t.index[t.begin[i + 1] - 1] - t.index[t.begin[i]] + 1);
  columns.lo = t.index.empty() ? 0 : t.index.front();
  columns.first.assign(w, 0);
  columns.weight.assign(static_cast<size_t>(w) * columns.count, 0);
  for (int i = 0; i < w; i++) {
    if (t.begin[i + 1] == t.begin[i]) continue;
    int first = t.index[t.begin[i]];
    columns.first[i] = first - columns.lo;
    for (int k = t.begin[i]; k < t.begin[i + 1]; k++)
      columns.weight[static_cast<size_t>(i) * columns.count + (t.index[k] - first)] = t.weight[k];
  }
  columns.span = (t.index.empty() ? 0 : t.index.back() - columns.lo) + columns.count + 1;
  columns.spread_row.assign(columns.span, 0);
}

// 0x00BBGGRR -> R, G, B, 0 in four 16-bit lanes, so one multiply weighs all channels (the
// top byte is dropped, so lane 3 stays 0).
inline uint64_t spread(uint32_t p) {
  uint64_t e = p;
  e = (e | e << 16) & 0x0000FFFF0000FFFFull;
  return (e | e << 8) & 0x000000FF00FF00FFull;
}

// COUNT 0: any count, looped; 1 to 3 written out.
template <int COUNT>
void weigh_across(const uint64_t* row, uint16_t* out, int w) {
  const int* first = columns.first.data();
  const uint32_t* weight = columns.weight.data();
  const int count = COUNT ? COUNT : columns.count;
  for (int i = 0; i < w; i++) {
    const uint64_t* p = row + first[i];
    const uint32_t* wt = weight + static_cast<size_t>(i) * count;
    uint64_t sum = wt[0] * p[0];
    if constexpr (COUNT == 0)
      for (int t = 1; t < count; t++) sum += wt[t] * p[t];
    if constexpr (COUNT >= 2) sum += wt[1] * p[1];
    if constexpr (COUNT >= 3) sum += wt[2] * p[2];
    std::memcpy(out + 4 * i, &sum, sizeof sum);
  }
}

void spread_across(const uint32_t* src, int width, uint16_t* out, int w) {
  uint64_t* row = columns.spread_row.data();
  int from = std::max(0, -columns.lo), to = std::min(columns.span, width - columns.lo);
  const uint32_t* at = src + columns.lo;
  int k = from;
  for (; k + 4 <= to; k += 4)  // a fixed count, so the compiler spreads four at once
    for (int q = 0; q < 4; q++) row[k + q] = spread(at[k + q]);
  for (; k < to; k++) row[k] = spread(at[k]);
  switch (columns.count) {  // the usual downscales unrolled
    case 1: return weigh_across<1>(row, out, w);
    case 2: return weigh_across<2>(row, out, w);
    case 3: return weigh_across<3>(row, out, w);
    default: return weigh_across<0>(row, out, w);
  }
}

constexpr int BLOCK = 16;  // lanes weighed down together (four pixels); a fixed count lets them go as vectors

// Lanes e .. e + BLOCK - 1 of one screen row: the taps' across-sums weighed down, rounded
// once and narrowed to bytes. TAPS 0: any count, looped.
template <int TAPS>
inline void weigh_down(const uint16_t* const* lane, const uint32_t* weight, int taps, int e, uint8_t* to) {
  uint32_t sum[BLOCK];
  for (int k = 0; k < BLOCK; k++) sum[k] = HALF;
  const int n = TAPS ? TAPS : taps;
  for (int t = 0; t < n; t++)
    for (int k = 0; k < BLOCK; k++) sum[k] += weight[t] * lane[t][e + k];
  for (int k = 0; k < BLOCK; k++) to[k] = static_cast<uint8_t>(sum[k] >> 16);
}

template <int TAPS>
inline void weigh_row_down(const uint16_t* const* lane, const uint32_t* weight, int taps, uint8_t* out, int lanes) {
  int e = 0;
  for (; e + BLOCK <= lanes; e += BLOCK) weigh_down<TAPS>(lane, weight, taps, e, out + e);
  if (e == lanes) return;
  uint8_t tail[BLOCK];
  weigh_down<TAPS>(lane, weight, taps, e, tail);
  std::memcpy(out + e, tail, static_cast<size_t>(lanes - e));
}

// One screen row from the across-sums of its taps (lane 3 of each is 0, so is each
// pixel's top byte).
void down_row(const uint16_t* const* lane, const uint32_t* weight, int taps, uint32_t* out, int w) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
  switch (taps) {  // the usual downscales unrolled
    case 1: return weigh_row_down<1>(lane, weight, taps, bytes, 4 * w);
    case 2: return weigh_row_down<2>(lane, weight, taps, bytes, 4 * w);
    case 3: return weigh_row_down<3>(lane, weight, taps, bytes, 4 * w);
    default: return weigh_row_down<0>(lane, weight, taps, bytes, 4 * w);
  }
}

// Across with AVX2, screen columns in fours: the taps of four columns that lie inside the
// image fit in a window of eight image pixels from start; one permute picks taps 0 and 1 of
// the four, another taps 2 and 3, each widened to 16-bit lanes and weighed per lane. Taps
// outside the image are left out (black). The lanes after unpacking come out as columns
// 0 to 3 in order when the permute puts, for tap pair p, tap 2p + odd of column c at lane
// (c / 2) * 4 + odd * 2 + c % 2.
struct column_quad {
  alignas(32) int32_t pick[2][8];         // per tap pair: the window pixel of each lane
  alignas(32) uint16_t weight[2][2][16];  // per tap pair, even and odd tap: R, G, B, 0 of columns 0..3
  int start = 0;
};

struct {
  std::vector<column_quad> quads;
  int pairs = 0;  // 1 or 2; 0 when the columns do not fit this form
} quads;

constexpr int WINDOW = 8;

// Fills quads from the inside taps of the w screen columns; pairs stays 0 when some four
// columns reach over more than a window or a column has more than four taps.
void make_quads(const axis_taps& t, int w, int width, cpu_path path) {
  quads.pairs = 0;
  if (path < cpu_path::avx2 || width < WINDOW) return;
  int most = 0;
  quads.quads.assign((w + 3) / 4, column_quad{});
  for (int q = 0; q < static_cast<int>(quads.quads.size()); q++) {
    int lo = INT_MAX, hi = INT_MIN, end = std::min(w, 4 * q + 4);
    for (int c = 4 * q; c < end; c++) {
      int n = t.begin[c + 1] - t.begin[c];
      if (n == 0) continue;
      most = std::max(most, n);
      lo = std::min(lo, t.index[t.begin[c]]);
      hi = std::max(hi, t.index[t.begin[c + 1] - 1]);
    }
    if (lo > hi) continue;
    if (most > 4 || hi - lo >= WINDOW) return;
    column_quad& d = quads.quads[q];
    d.start = std::min(lo, width - WINDOW);
    for (int c = 4 * q; c < end; c++)
      for (int k = t.begin[c]; k < t.begin[c + 1]; k++) {
        int tap = k - t.begin[c], pair = tap / 2, odd = tap % 2, column = c - 4 * q;
        d.pick[pair][(column / 2) * 4 + odd * 2 + column % 2] = t.index[k] - d.start;
        for (int ch = 0; ch < 3; ch++) d.weight[pair][odd][4 * column + ch] = static_cast<uint16_t>(t.weight[k]);
      }
  }
  quads.pairs = most > 2 ? 2 : 1;
}

__attribute__((target("avx2"))) inline __m256i load(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// The sums are kept less 32768, as signed 16-bit lanes, for the down pass's multiply-add
// (a sum is at most 255 x 256).
template <int PAIRS>
__attribute__((target("avx2"))) void quad_across(const uint32_t* src, uint16_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  const column_quad* q = quads.quads.data();
  const size_t count = quads.quads.size();  // read once: the stores could otherwise change it
  for (size_t n = 0; n < count; n++, q++) {
    __m256i window = load(src + q->start);
    __m256i sum = _mm256_set1_epi16(-32768);
    for (int p = 0; p < PAIRS; p++) {
      __m256i taps = _mm256_permutevar8x32_epi32(window, load(q->pick[p]));
      sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(_mm256_unpacklo_epi8(taps, zero), load(q->weight[p][0])));
      sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(_mm256_unpackhi_epi8(taps, zero), load(q->weight[p][1])));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * n), sum);
  }
}

constexpr int DOWN_STEP = 32;  // lanes of one step of the AVX2 down pass: eight pixels

// Lanes e .. e + 15 of a screen row from the taps' biased across-sums, in pairs of rows:
// multiply-add gives w0 (a0 - 32768) + w1 (a1 - 32768), the bias adds back 32768 x the
// weights plus the rounding half; the 16 results in 0 .. 255 as 16-bit lanes.
template <int TAPS>
__attribute__((target("avx2"))) inline __m256i weigh_down_16(const uint16_t* const* lane, const __m256i* pair,
                                                            int taps, __m256i bias, int e) {
  const int n = TAPS ? TAPS : taps;
  __m256i low = bias, high = bias;
  for (int t = 0; t < n; t += 2) {
    __m256i a = load(lane[t] + e), b = t + 1 < n ? load(lane[t + 1] + e) : a;
    low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pair[t / 2]));
    high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pair[t / 2]));
  }
  return _mm256_packs_epi32(_mm256_srai_epi32(low, 16), _mm256_srai_epi32(high, 16));
}

constexpr int DOWN_MOST = 16;  // taps per screen row the AVX2 down pass takes

// One screen row from the biased across-sums of its taps with AVX2 (lane 3 of each pixel
// comes out 0).
template <int TAPS>
__attribute__((target("avx2"))) void quad_down(const uint16_t* const* lane, const uint32_t* weight, int taps,
                                               uint32_t* out, int w) {
  __m256i pair[DOWN_MOST / 2];
  uint32_t total = 0;
  for (int t = 0; t < taps; t += 2) {
    uint32_t second = t + 1 < taps ? weight[t + 1] : 0;
    pair[t / 2] = _mm256_set1_epi32(static_cast<int>(weight[t] | second << 16));
    total += weight[t] + second;
  }
  const __m256i bias = _mm256_set1_epi32(static_cast<int>(32768 * total + HALF));
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
  const int lanes = 4 * w;
  for (int e = 0; e < lanes; e += DOWN_STEP) {
    __m256i first = weigh_down_16<TAPS>(lane, pair, taps, bias, e);
    __m256i second = weigh_down_16<TAPS>(lane, pair, taps, bias, e + 16);
    __m256i pixels = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
    if (e + DOWN_STEP <= lanes) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + e), pixels);
    } else {
      alignas(32) uint8_t tail[DOWN_STEP];
      _mm256_store_si256(reinterpret_cast<__m256i*>(tail), pixels);
      std::memcpy(bytes + e, tail, static_cast<size_t>(lanes - e));
    }
  }
}

axis_taps rows;

// The geometry and path the tables were made for.
struct geometry {
  int sx, sy, sw, sh, w, h, width, height;
  cpu_path path;
  bool operator==(const geometry&) const = default;
};
geometry tables_for{0, 0, 0, 0, -1, -1, -1, -1, cpu_path::portable};

// One image row averaged across: w lanes of four 16-bit channel sums, R, G, B and a lane 3
// that weighs nothing (kept less 32768 on the AVX2 path).
void across(const surface& image, int y, uint16_t* out, int w) {
  const uint32_t* src = image.row(y);
  if (quads.pairs == 2) return quad_across<2>(src, out);
  if (quads.pairs == 1) return quad_across<1>(src, out);
  spread_across(src, image.width, out, w);
}

// Rows averaged across, kept in a ring keyed by image row: screen rows run downwards, so
// each image row is averaged across once per call.
struct across_cache {
  std::vector<uint16_t> lanes;  // slots x stride
  std::vector<int> key;
  int slots = 0, width = 0, stride = 0;  // stride: 4 x width rounded up to whole steps
} cache;

const uint16_t* across_row(const surface& image, int y) {
  int slot = y % cache.slots;
  uint16_t* lanes = cache.lanes.data() + static_cast<size_t>(slot) * cache.stride;
  if (cache.key[slot] != y) {
    across(image, y, lanes, cache.width);
    cache.key[slot] = y;
  }
  return lanes;
}

int most_taps(const axis_taps& t) {
  int most = 1;
  for (size_t j = 0; j + 1 < t.begin.size(); j++) most = std::max(most, t.begin[j + 1] - t.begin[j]);
  return most;
}

// The tables of both axes, the AVX2 path's when the path and the geometry allow it, and a
// cleared ring.
void make_tables(const scale_source& s, int w, int h, cpu_path path) {
  axis_taps inside;
  make_taps(inside, s.sx, s.sw, w, s.image->width, 0);
  make_quads(inside, w, s.image->width, path);
  make_taps(rows, s.sy, s.sh, h, s.image->height, 0);
  if (most_taps(rows) > DOWN_MOST) quads.pairs = 0;
  if (!quads.pairs) make_column_taps(s, w);
  cache.slots = most_taps(rows) + 1;
  cache.width = w;
  cache.stride = (4 * w + DOWN_STEP - 1) / DOWN_STEP * DOWN_STEP;
  cache.lanes.assign(static_cast<size_t>(cache.slots) * cache.stride, 0);
}

// One screen row, on the path the tables were made for.
void weigh_row(const uint16_t* const* lane, const uint32_t* weight, int taps, uint32_t* out, int w) {
  // The portable path's down pass is built for AVX2 too.
  if (!quads.pairs) return cpu_variant_for(row_versions<down_row>::table)(lane, weight, taps, out, w);
  switch (taps) {  // the usual downscales unrolled
    case 1: return quad_down<1>(lane, weight, taps, out, w);
    case 2: return quad_down<2>(lane, weight, taps, out, w);
    case 3: return quad_down<3>(lane, weight, taps, out, w);
    default: return quad_down<0>(lane, weight, taps, out, w);
  }
}

int usable(const scale_source& s, int w, int h) {
  return s.image && w > 0 && h > 0 && !s.image->pixels.empty();
}

}  // namespace

void copy_block(const scale_source& s, uint32_t* out, int w, int h, int out_stride) {
  if (!usable(s, w, h)) return;
  const surface& image = *s.image;
  long long left = std::clamp<long long>(s.sx, 0, image.width);
  long long right = std::clamp<long long>(static_cast<long long>(s.sx) + w, 0, image.width);
  for (int j = 0; j < h; j++) {
    uint32_t* d = out + static_cast<size_t>(j) * out_stride;
    long long y = static_cast<long long>(s.sy) + j;
    if (y < 0 || y >= image.height || left >= right) {
      std::fill(d, d + w, 0u);
      continue;
    }
    size_t before = static_cast<size_t>(left - s.sx), inside = static_cast<size_t>(right - left);
    std::fill(d, d + before, 0u);
    std::memcpy(d + before, image.row(static_cast<int>(y)) + left, inside * sizeof(uint32_t));
    std::fill(d + before + inside, d + w, 0u);
  }
}

void scale_box(const scale_source& s, uint32_t* out, int w, int h, int out_stride) {
  if (!usable(s, w, h)) return;
  if (s.sw == w && s.sh == h) return copy_block(s, out, w, h, out_stride);
  geometry g{s.sx, s.sy, s.sw, s.sh, w, h, s.image->width, s.image->height, cpu_path_in_use()};
  if (!(g == tables_for)) {
    make_tables(s, w, h, g.path);
    tables_for = g;
  }
  cache.key.assign(cache.slots, -1);  // the image may have changed since
  static std::vector<const uint16_t*> lane;
  lane.resize(cache.slots);
  for (int j = 0; j < h; j++) {
    int first = rows.begin[j], taps = rows.begin[j + 1] - first;
    for (int t = 0; t < taps; t++) lane[t] = across_row(*s.image, rows.index[first + t]);
    weigh_row(lane.data(), rows.weight.data() + first, taps, out + static_cast<size_t>(j) * out_stride, w);
  }
}

void scale_nearest(const scale_source& s, uint32_t* out, int w, int h, int out_stride) {
  if (!usable(s, w, h)) return;
  const surface& image = *s.image;
  long long sw = std::max(s.sw, 1), sh = std::max(s.sh, 1);
  static std::vector<int> column;  // image column of each screen column, -1 outside
  column.resize(w);
  for (long long i = 0; i < w; i++) {
    long long x = s.sx + (2 * i + 1) * sw / (2 * w);
    column[i] = x >= 0 && x < image.width ? static_cast<int>(x) : -1;
  }
  for (long long j = 0; j < h; j++) {
    uint32_t* d = out + j * out_stride;
    long long y = s.sy + (2 * j + 1) * sh / (2 * h);
    if (y < 0 || y >= image.height) {
      std::fill(d, d + w, 0u);
      continue;
    }
    const uint32_t* src = image.row(static_cast<int>(y));
    for (int i = 0; i < w; i++) d[i] = column[i] >= 0 ? src[column[i]] : 0;
  }
}
