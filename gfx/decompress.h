// SPDX-License-Identifier: Apache-2.0
// Interleaved run-length bitmap decompression, the form of compressed bitmaps in bitmap
// updates and cached-bitmap orders.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes size bytes of data into out, which holds width * height pixels of bytes_per_pixel
// (1, 2 or 3) bytes, rows top-down (the data lists rows bottom row first); 2-byte pixels
// stay little-endian, 3-byte pixels keep their bytes in the order received. Any caller,
// any thread (no state survives a call, nothing is allocated).
// Returns 1 on success, also for empty data, and 0 when the data is malformed: a code cut off
// by the data's end, an invalid code, or more pixels than width * height. On 0 the pixels
// written so far stay in out; rows the data does not reach keep what they held. Another
// bytes_per_pixel returns 0 without touching out.
int bitmap_decompress(uint8_t* out, int width, int height, const uint8_t* data, size_t size,
                      int bytes_per_pixel);
