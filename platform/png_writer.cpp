// SPDX-License-Identifier: Apache-2.0
// PNG files of 32-bit pixels (bytes R, G, B and unused or alpha), for snapshots and icons.
#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/platform.h"

namespace {

// channels 3 writes R, G, B; 4 adds the fourth byte as alpha.
int write_rows(FILE* file, const uint32_t* pixels, int width, int height, int stride,
               int channels) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return 0;
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(static_cast<size_t>(width) * channels);
  // libpng reports a fatal error by jumping back to this setjmp, so a failure in the png_ calls
  // below ends in this branch, which frees both structs and returns 0. row is built before it, so
  // the jump skips no constructor.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8,
               channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; y++) {
    // stride counts pixels, not bytes; the cast makes the product a size_t, where int could
    // overflow.
    const uint32_t* src = pixels + static_cast<size_t>(y) * stride;
    // The shifts take bytes from the low end whatever the host's byte order: 0x80332211 gives 11,
    // 22, 33 and, with four channels, 80.
    for (int x = 0; x < width; x++)
      for (int c = 0; c < channels; c++) row[x * channels + c] = static_cast<png_byte>(src[x] >> (8 * c));
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return 1;
}

int write_file(const char* path, const uint32_t* pixels, int width, int height, int stride_pixels,
               int channels) {
  if (!path || !pixels || width <= 0 || height <= 0 || stride_pixels < width) return 0;
  FILE* file = create_private_file(path);  // a snapshot shows the session's screen
  if (!file) return 0;
  int ok = write_rows(file, pixels, width, height, stride_pixels, channels);
  // fclose writes out what is still buffered, so a full disk may show only here. It stands first
  // so that the file is closed even when the rows failed.
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) std::remove(path);
  return ok;
}

}  // namespace

int write_png(const char* path, const uint32_t* pixels, int width, int height, int stride_pixels) {
  return write_file(path, pixels, width, height, stride_pixels, 3);
}

int write_png_with_alpha(const char* path, const uint32_t* pixels, int width, int height,
                         int stride_pixels) {
  return write_file(path, pixels, width, height, stride_pixels, 4);
}
