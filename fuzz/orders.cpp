// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes through the order decoder (primary and secondary orders, caches, glyph
// text). The first byte picks the order count; the state carries over between inputs as it
// does between updates.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/cache.h"
#include "gfx/orders.h"
#include "gfx/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    create_surfaces();
    reset_order_state();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  // A copy of exactly the input, so any read past its end is caught.
  std::vector<uint8_t> bytes(data + 1, data + size);
  stream s;
  s.data = s.cursor = bytes.data();
  s.end = bytes.data() + bytes.size();
  decode_orders(s, static_cast<uint16_t>(data[0] % 64));
  if (s.cursor > s.end) __builtin_trap();
  // The secondary handler on its own, from the start of the same bytes.
  stream t;
  t.data = t.cursor = bytes.data();
  t.end = bytes.data() + bytes.size();
  decode_secondary_order(t);
  if (t.cursor > t.end) __builtin_trap();
  reset_clip();
  return 0;
}
