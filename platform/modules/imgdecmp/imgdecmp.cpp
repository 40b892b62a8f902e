// SPDX-License-Identifier: Apache-2.0
// The image decompression module's entry point, the piecewise file source and the
// nearest-neighbour picture sink both decoders write into.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/modules/imgdecmp/image_decode.h"

namespace {

// Beyond these the request is refused rather than trusted (1 GB of pixels and more).
constexpr int MAX_BOX = 8192;
constexpr int MAX_SCALE = 1000;
constexpr int MAX_SOURCE = 65535;

// Source columns or rows sampled at the centre of each of n output cells.
int sample(int cell, int n, int source_n) {
  // This is (cell + 0.5) * source_n / n in whole numbers: 4 cells over 10 source columns give 1,
  // 3, 6, 8. As 2 * cell + 1 stays below 2 * n, the result is always below source_n and needs no
  // clamp.
  return static_cast<int>((2 * static_cast<int64_t>(cell) + 1) * source_n / (2 * int64_t{n}));
}

}  // namespace

void image_output_size(int sw, int sh, const image_decode_request& r, int* w, int* h) {
  int64_t x = std::max<int64_t>(1, int64_t{sw} * r.scale / 100);
  int64_t y = std::max<int64_t>(1, int64_t{sh} * r.scale / 100);
  if (x > r.max_width || y > r.max_height) {
    // Cross products compare the proportions without dividing. 2000 x 1000 in a 1240 x 1320 box is
    // limited by width: y becomes 1000 * 1240 / 2000 = 620, worked out before x is overwritten.
    if (x * r.max_height > y * r.max_width) {
      y = std::max<int64_t>(1, y * r.max_width / x);
      x = r.max_width;
    } else {
      x = std::max<int64_t>(1, x * r.max_height / y);
      y = r.max_height;
    }
  }
  *w = static_cast<int>(x);
  *h = static_cast<int>(y);
}

namespace {

int request_usable(const image_decode_request* r) {
  // size is tested before the later fields are read, so a shorter record is refused early.
  return r && r->size >= sizeof *r && r->bitmap_out && r->buffer && r->buffer_size && r->read &&
         r->max_width > 0 && r->max_width <= MAX_BOX && r->max_height > 0 &&
         r->max_height <= MAX_BOX && r->scale > 0 && r->scale <= MAX_SCALE;
}

}  // namespace

int source_begin(image_source& s, uint32_t n) {
  image_decode_request& r = *s.request;
  s.next = r.buffer;
  s.left = 0;
  // A larger n could never be reached: the full buffer would leave 0 bytes to ask for.
  n = std::min(n, r.buffer_size);
  while (s.left < n && !s.ended) {
    // Appends behind the bytes already held, whereas source_fill starts the buffer over.
    uint32_t got = r.read(r.buffer + s.left, r.buffer_size - s.left, r.user);
    if (!got) s.ended = 1;
    s.left += std::min(got, r.buffer_size - s.left);
  }
  r.bytes_in_buffer = s.left;
  return s.left > 0;
}

int source_fill(image_source& s) {
  image_decode_request& r = *s.request;
  s.left = 0;
  r.bytes_in_buffer = 0;
  // Once the callback has returned 0 it is not called again.
  if (s.ended) return 0;
  uint32_t n = r.read(r.buffer, r.buffer_size, r.user);
  if (n == 0) {
    s.ended = 1;
    return 0;
  }
  s.next = r.buffer;
  s.left = std::min(n, r.buffer_size);  // a callback claiming more than fits is not believed
  r.bytes_in_buffer = s.left;
  return 1;
}

uint32_t source_read(image_source& s, uint8_t* out, uint32_t n) {
  uint32_t done = 0;
  // Refills only when nothing is left, so no unread byte is dropped.
  while (done < n && (s.left || source_fill(s))) {
    uint32_t part = std::min(n - done, s.left);
    std::memcpy(out + done, s.next, part);
    s.next += part;
    s.left -= part;
    done += part;
  }
  return done;
}

int sink_begin(image_sink& k, int sw, int sh, int width, int height) {
  if (sw <= 0 || sh <= 0 || sw > MAX_SOURCE || sh > MAX_SOURCE) return 0;
  if (width <= 0 || height <= 0 || width > MAX_BOX || height > MAX_BOX) return 0;
  k.source_width = sw;
  k.source_height = sh;
  k.width = width;
  k.height = height;
  size_t count = static_cast<size_t>(k.width) * k.height;
  k.pixels = static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t)));
  if (!k.pixels) return 0;
  std::fill(k.pixels, k.pixels + count, IMAGE_WHITE);
  k.column.resize(k.width);
  for (int x = 0; x < k.width; x++) k.column[x] = sample(x, k.width, sw);
  // Output rows per source row, then their running sum: rows of source row y are
  // first_row[y] .. first_row[y + 1] - 1.
  k.first_row.assign(sh + 1, 0);
  // Counts go one slot up so that the sum yields starts. 4 output rows from 2 source rows count 0,
  // 2, 2 and sum to 0, 2, 4.
  for (int y = 0; y < k.height; y++) k.first_row[sample(y, k.height, sh) + 1]++;
  for (int y = 0; y < sh; y++) k.first_row[y + 1] += k.first_row[y];
  return 1;
}

void sink_row(image_sink& k, int source_y, const uint32_t* row) {
  if (source_y < 0 || source_y >= k.source_height) return;
  // When shrinking, a source row that no output row samples has an empty range and writes nothing.
  for (int y = k.first_row[source_y]; y < k.first_row[source_y + 1]; y++) {
    uint32_t* out = k.pixels + static_cast<size_t>(y) * k.width;
    for (int x = 0; x < k.width; x++) out[x] = row[k.column[x]];
  }
}

extern "C" __attribute__((visibility("default"))) int32_t DecompressImageIndirect(
    image_decode_request* request) {
  // Cleared before the full check, so a request refused for another field still reports an empty
  // picture.
  if (request && request->size >= sizeof *request && request->bitmap_out)
    *request->bitmap_out = {0, 0, nullptr};
  if (!request_usable(request)) return 0;
  image_source source;
  source.request = request;
  if (!source_begin(source, 3)) return 0;  // enough to tell the formats apart
  // Only looks at the bytes; the decoder still receives the signature as unread data.
  const uint8_t* b = source.next;
  int gif = source.left >= 3 && std::memcmp(b, "GIF", 3) == 0;
  int jpeg = source.left >= 2 && b[0] == 0xFF && b[1] == 0xD8;
  image_sink sink;
  int ok = gif ? decode_gif(source, sink) : jpeg ? decode_jpeg(source, sink) : 0;
  // A decoder can fail after sink_begin allocated the pixels; if it failed earlier they are null,
  // which free accepts.
  if (!ok) {
    std::free(sink.pixels);
    return 0;
  }
  *request->bitmap_out = {sink.width, sink.height, sink.pixels};
  return 1;
}
