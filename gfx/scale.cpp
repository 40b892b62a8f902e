// The scalers of the scaled views. The box filter is separable: each needed source row is
// first averaged across into 16-bit channel sums (weights in 256ths), then rows are
// averaged down with weights in 256ths, so a screen pixel is rounded once.
#include "gfx/scale.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "gfx/row_clones.h"

namespace {

constexpr int WEIGHT_ONE = 256;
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

// The column taps in a fixed width: screen column i weighs count source columns from
// first[i] on (zero weights pad), read from a row spread out beforehand, with black
// beyond the image, so the inner loop has neither bounds nor gaps.
struct column_taps {
  std::vector<int> first;        // relative to lo
  std::vector<uint32_t> weight;  // count per column
  int count = 1, lo = 0, span = 0;
  std::vector<uint64_t> spread_row;  // span lanes: source columns lo .. lo + span - 1
} columns;

axis_taps rows;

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

// 0x00BBGGRR -> R, G, B, 0 in four 16-bit lanes, so one multiply weighs all channels.
inline uint64_t spread(uint32_t p) {
  uint64_t e = p;
  e = (e | e << 16) & 0x0000FFFF0000FFFFull;
  return (e | e << 8) & 0x00FF00FF00FF00FFull;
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

// One image row averaged across: w lanes of four 16-bit channel sums.
void across(const surface& image, int y, uint16_t* out, int w) {
  const uint32_t* src = image.row(y);
  uint64_t* row = columns.spread_row.data();
  int from = std::max(0, -columns.lo), to = std::min(columns.span, image.width - columns.lo);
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

// Rows averaged across, kept in a ring keyed by image row: screen rows run downwards, so
// each image row is averaged across once per call.
struct across_cache {
  std::vector<uint16_t> lanes;  // slots x stride
  std::vector<int> key;
  int slots = 0, width = 0, stride = 0;  // stride: 4 x width rounded up to whole blocks
} cache;

constexpr int BLOCK = 8;  // lanes weighed down together; a fixed count lets them go as one vector

const uint16_t* across_row(const surface& image, int y) {
  int slot = y % cache.slots;
  uint16_t* lanes = cache.lanes.data() + static_cast<size_t>(slot) * cache.stride;
  if (cache.key[slot] != y) {
    across(image, y, lanes, cache.width);
    cache.key[slot] = y;
  }
  return lanes;
}

void reset_cache(int w, int h) {
  int most = 1;
  for (int j = 0; j < h; j++) most = std::max(most, rows.begin[j + 1] - rows.begin[j]);
  cache.slots = most + 1;
  cache.width = w;
  cache.stride = (4 * w + BLOCK - 1) / BLOCK * BLOCK;
  cache.lanes.assign(static_cast<size_t>(cache.slots) * cache.stride, 0);
  cache.key.assign(cache.slots, -1);
}

void weigh_down(uint32_t* acc, const uint16_t* lane, uint32_t v, int n) {
  for (int e = 0; e < n; e += BLOCK) {
    uint32_t block[BLOCK];
    for (int k = 0; k < BLOCK; k++) block[k] = acc[e + k] + v * lane[e + k];
    for (int k = 0; k < BLOCK; k++) acc[e + k] = block[k];
  }
}

// One screen row: the across-sums of its taps weighed down, rounded once, built for AVX2
// and for SSE2.
ORVIN_ROW_CLONES void down(const surface& image, int j, uint32_t* out, int w, std::vector<uint32_t>& acc) {
  std::fill(acc.begin(), acc.end(), 0);
  for (int t = rows.begin[j]; t < rows.begin[j + 1]; t++)
    weigh_down(acc.data(), across_row(image, rows.index[t]), rows.weight[t], cache.stride);
  constexpr uint32_t HALF = WEIGHT_ONE * WEIGHT_ONE / 2;
  uint32_t* a = acc.data();
  for (int e = 0; e < cache.stride; e += BLOCK)
    for (int k = 0; k < BLOCK; k++) a[e + k] = (a[e + k] + HALF) >> 16;
  for (int i = 0; i < w; i++) out[i] = a[4 * i] | a[4 * i + 1] << 8 | a[4 * i + 2] << 16;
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
  make_column_taps(s, w);
  make_taps(rows, s.sy, s.sh, h, s.image->height, 0);
  reset_cache(w, h);
  static std::vector<uint32_t> acc;
  acc.resize(cache.stride);
  for (int j = 0; j < h; j++) down(*s.image, j, out + static_cast<size_t>(j) * out_stride, w, acc);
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
