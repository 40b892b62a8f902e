// SPDX-License-Identifier: Apache-2.0
// Inside the image decompression module: the file data pulled through the caller's read
// callback, and the picture the decoders write row by row.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/modules/module_api.h"

// The file, one piece of at most buffer_size bytes at a time in the request's buffer.
struct image_source {
  image_decode_request* request = nullptr;
  const uint8_t* next = nullptr;  // unread bytes of the current piece
  uint32_t left = 0;
  int ended = 0;  // the callback returned 0
};

// The first piece, topped up until it holds n bytes (a callback may hand over fewer than
// asked for) or the file ends. 0 when the file is empty.
int source_begin(image_source& source, uint32_t n);
// Reads the next piece (the unread rest of the current one is dropped). 0 at the end.
int source_fill(image_source& source);
// Copies up to n bytes, reading pieces as needed; returns the count (short at the end).
uint32_t source_read(image_source& source, uint8_t* out, uint32_t n);

// The picture being written: every output pixel takes the source pixel under its centre,
// so source rows may arrive in any order (interlaced GIF) and a large picture never needs
// more than one source row at a time.
struct image_sink {
  int source_width = 0, source_height = 0;
  int width = 0, height = 0;
  uint32_t* pixels = nullptr;         // malloc'd, white until a row covers it
  std::vector<int> column;            // output column -> source column
  std::vector<int> first_row;         // source row -> its first output row (size + 1)
};

// Decoding work grows with the declared size, not the file's: a few bytes of header may
// declare billions of pixels. A picture declaring more than this is refused unread.
constexpr int64_t MAX_SOURCE_PIXELS = 16 * 1024 * 1024;
// 1 when a declared source size is worth decoding (both sides above 0, within the bound).
inline int source_size_acceptable(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width * height <= MAX_SOURCE_PIXELS;
}

// The output size for a source size: scale percent, then shrunk to fit the maximum box
// keeping the proportions; never below 1 x 1.
void image_output_size(int source_width, int source_height, const image_decode_request& request,
                       int* width, int* height);
// Allocates a width x height output fed by source rows of the given size. 0 when a size is
// 0 or out of range, or memory is short.
int sink_begin(image_sink& sink, int source_width, int source_height, int width, int height);
// One source row of source_width pixels (0x00BBGGRR); rows outside the picture are ignored.
void sink_row(image_sink& sink, int source_y, const uint32_t* row);

constexpr uint32_t IMAGE_WHITE = 0x00FFFFFF;
inline uint32_t image_pixel(uint8_t r, uint8_t g, uint8_t b) {
  return r | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

// The two formats: 1 when the whole picture was decoded into the sink.
int decode_gif(image_source& source, image_sink& sink);
int decode_jpeg(image_source& source, image_sink& sink);
