// PNG files of 32-bit pixels (0x00BBGGRR, bytes R, G, B, unused), for snapshots.
#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/platform.h"

namespace {

int write_rows(FILE* file, const uint32_t* pixels, int width, int height, int stride) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return 0;
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; y++) {
    const uint32_t* src = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; x++) {
      row[x * 3] = static_cast<png_byte>(src[x]);
      row[x * 3 + 1] = static_cast<png_byte>(src[x] >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(src[x] >> 16);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return 1;
}

}  // namespace

int write_png(const char* path, const uint32_t* pixels, int width, int height, int stride_pixels) {
  if (!path || !pixels || width <= 0 || height <= 0 || stride_pixels < width) return 0;
  FILE* file = create_private_file(path);  // a snapshot shows the session's screen
  if (!file) return 0;
  int ok = write_rows(file, pixels, width, height, stride_pixels);
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) std::remove(path);
  return ok;
}
