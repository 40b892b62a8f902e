// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary data to the bitmap decompressor. The first three bytes choose the width,
// height and pixel size; the output is sized exactly, so any write past it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/decompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  int width = 1 + data[0] % 64;
  int height = 1 + data[1] % 64;
  int bytes_per_pixel = data[2] % 4;  // 0 is an invalid size and must fail untouched
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * (bytes_per_pixel ? bytes_per_pixel : 1));
  // The data is copied so a read past its end falls outside the fuzzer's own buffer too.
  std::vector<uint8_t> input(data + 3, data + size);
  bitmap_decompress(out.data(), width, height, input.data(), input.size(), bytes_per_pixel);
  return 0;
}
