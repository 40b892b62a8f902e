// The scalers of the scaled views. The box filter is separable: each needed source row is
// first averaged across into 16-bit channel sums (weights in 256ths), then rows are
// averaged down with weights in 256ths, so a screen pixel is rounded once.
#include "gfx/scale.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace {

constexpr int WEIGHT_ONE = 256;
static_assert(std::endian::native == std::endian::little, "lanes are read as R, G, B, 0");

// The taps of one axis: screen position i reads taps begin[i] .. begin[i + 1] - 1.
struct axis_taps {
  std::vector<int> begin;
  std::vector<int> index;       // image column or row
  std::vector<uint32_t> weight;  // in 256ths; taps outside the image are left out (black)
};

axis_taps columns, rows;

// Screen position i covers [i * extent, (i + 1) * extent) in units of 1/n source pixel;
// source pixel k covers [k * n, (k + 1) * n). Weights are differences of a rounded running
// sum, so the taps of one position add up to exactly 256 inside the image.
void make_taps(axis_taps& t, int start, int extent, int n, int limit) {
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
      if (w > 0 && at >= 0 && at < limit) {
        t.index.push_back(static_cast<int>(at));
        t.weight.push_back(static_cast<uint32_t>(w));
      }
    }
    t.begin.push_back(static_cast<int>(t.index.size()));
  }
}

// 0x00BBGGRR -> R, G, B, 0 in four 16-bit lanes, so one multiply weighs all channels.
inline uint64_t spread(uint32_t p) {
  uint64_t e = p;
  e = (e | e << 16) & 0x0000FFFF0000FFFFull;
  return (e | e << 8) & 0x00FF00FF00FF00FFull;
}

// One image row averaged across: w lanes of four 16-bit channel sums.
void across(const surface& image, int y, uint16_t* out, int w) {
  const uint32_t* src = image.row(y);
  const int* begin = columns.begin.data();
  const int* index = columns.index.data();
  const uint32_t* weight = columns.weight.data();
  for (int i = 0; i < w; i++) {
    uint64_t sum = 0;
    for (int t = begin[i]; t < begin[i + 1]; t++) sum += weight[t] * spread(src[index[t]]);
    std::memcpy(out + 4 * i, &sum, sizeof sum);
  }
}

// Rows averaged across, kept in a ring keyed by image row: screen rows run downwards, so
// each image row is averaged across once per call.
struct across_cache {
  std::vector<uint16_t> lanes;  // slots x width x 4
  std::vector<int> key;
  int slots = 0, width = 0;
} cache;

const uint16_t* across_row(const surface& image, int y) {
  int slot = y % cache.slots;
  uint16_t* lanes = cache.lanes.data() + static_cast<size_t>(slot) * cache.width * 4;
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
  cache.lanes.assign(static_cast<size_t>(cache.slots) * w * 4, 0);
  cache.key.assign(cache.slots, -1);
}

// One screen row: the across-sums of its taps weighed down, rounded once.
void down(const surface& image, int j, uint32_t* out, int w, std::vector<uint32_t>& acc) {
  std::fill(acc.begin(), acc.end(), 0);
  uint32_t* a = acc.data();
  for (int t = rows.begin[j]; t < rows.begin[j + 1]; t++) {
    const uint16_t* lane = across_row(image, rows.index[t]);
    uint32_t v = rows.weight[t];
    for (int e = 0; e < 4 * w; e++) a[e] += v * lane[e];
  }
  constexpr uint32_t HALF = WEIGHT_ONE * WEIGHT_ONE / 2;
  for (int i = 0; i < w; i++) {
    uint32_t r = (a[4 * i] + HALF) >> 16, g = (a[4 * i + 1] + HALF) >> 16;
    uint32_t b = (a[4 * i + 2] + HALF) >> 16;
    out[i] = r | g << 8 | b << 16;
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
  make_taps(columns, s.sx, s.sw, w, s.image->width);
  make_taps(rows, s.sy, s.sh, h, s.image->height);
  reset_cache(w, h);
  static std::vector<uint32_t> acc;
  acc.resize(static_cast<size_t>(4) * w);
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
