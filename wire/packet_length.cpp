// SPDX-License-Identifier: Apache-2.0
#include "wire/packet_length.h"

int packet_length(const uint8_t* head, size_t have, unsigned* header_size, unsigned limit) {
  unsigned length = 0, size = 0;
  if (have < 2) return 0;
  if ((head[0] & 3) == 3) {
    if (have < 4) return 0;
    length = static_cast<unsigned>(head[2] << 8 | head[3]);
    size = 4;
  } else if ((head[0] & 3) == 0) {
    length = head[1];
    size = 2;
    if (length & 0x80) {
      if (have < 3) return 0;
      length = (length & 0x7F) << 8 | head[2];
      size = 3;
    }
  } else {
    return -1;
  }
  // Below 4 the header overlaps the next packet; above the limit it can never complete.
  if (length < 4 || length > limit) return -1;
  if (header_size) *header_size = size;
  return static_cast<int>(length);
}
