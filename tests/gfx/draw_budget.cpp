// SPDX-License-Identifier: Apache-2.0
// The drawing a stream can demand per byte: floods of small orders that each ask for the
// whole desktop draw no more than their bytes pay for, yet draw; a bitmap is clipped to the
// desktop before it is decoded.
#include "gfx/draw_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/cache.h"
#include "gfx/orders.h"
#include "gfx/surface.h"
#include "rdp/updates.h"
#include "tests/support/fixture_bytes.h"
#include "tests/support/marked_rects.h"

namespace {

void drained() {
  create_surfaces();
  reset_clip();
  reset_order_state();
  clear_caches();
  draw_budget_refill();
  draw_budget_spend(draw_budget_credit());
  clear_recorded_invalidations();
}

// One order given whole, then repeats that name no field: two bytes each.
std::vector<uint8_t> flood(const std::string& first, unsigned flag_bytes, unsigned count) {
  std::vector<uint8_t> orders = hex(first);
  const uint8_t control = flag_bytes == 1 ? 0x01 : flag_bytes == 2 ? 0x41 : 0x81;
  for (unsigned i = 1; i < count; i++) orders.insert(orders.end(), {control, 0x00});
  return orders;
}

TEST(draw_budget, a_flood_of_whole_desktop_orders_draws_what_its_bytes_pay_for) {
  struct flood_case {
    const char* name;
    const char* first;
    unsigned flag_bytes;
    int64_t units;  // what one drawing (one marked rectangle) costs
  };
  const flood_case cases[] = {
      {"opaque rectangles", "090a7f 0000 0000 2003 5802 112233", 1, 800 * 600 * DRAW_WEIGHT_FILL},
      {"screen blts", "0902 7f 0000 0100 2003 5702 cc 0000 0000", 1, 800 * 599 * DRAW_WEIGHT_COPY},
      {"pattern blts", "0901 ff07 0000 0000 2003 5802 5a 010203 040506 00 00 02 03", 2, 800 * 600 * DRAW_WEIGHT_ROP},
      {"inversions", "0900 1f 0000 0000 2003 5802 55", 1, 800 * 600 * DRAW_WEIGHT_ROP},
      // two lines across the desktop and back, each marked once
      {"polylines", "0916 77 0000 0a00 0d 112233 02 05 50 831f fce1", 1, 800 * DRAW_WEIGHT_LINE},
  };
  constexpr unsigned COUNT = 2000;
  for (const flood_case& c : cases) {
    SCOPED_TRACE(c.name);
    drained();
    std::vector<uint8_t> orders = flood(c.first, c.flag_bytes, COUNT);
    stream s = stream_over(orders);
    decode_orders(s, COUNT);
    EXPECT_EQ(s.cursor, s.end);
    int64_t drawn = static_cast<int64_t>(recorded_invalidations().size());
    EXPECT_GE(drawn, 1) << "what the bytes paid for is drawn";
    EXPECT_LE(drawn * c.units, static_cast<int64_t>(orders.size()) * DRAW_UNITS_PER_BYTE);
  }
}

// A compressed 64 x 64 tile of one fill run, at (x, 0): an update of one rectangle.
std::vector<uint8_t> fill_tile_at(const char* x_then_right) {
  return hex(std::string("0100 0100 ") + x_then_right + " 4000 4000 0800 0104 0300 f00010");
}

TEST(draw_budget, a_bitmap_is_clipped_to_the_desktop_before_it_is_decoded) {
  // The rectangle earns (its header and data), not the update's type and count.
  const int64_t earned = static_cast<int64_t>(fill_tile_at("0000 0000 3f00 3f00").size() - 4) * DRAW_UNITS_PER_BYTE;
  struct tile_case {
    const char* name;
    const char* place;  // left, top, right, bottom
    int64_t spent;
  };
  const tile_case cases[] = {
      {"inside", "0000 0000 3f00 3f00", 64 * 64 * DRAW_WEIGHT_DECODE},
      {"right of the desktop", "2003 0000 5f03 3f00", 0},
      {"below the desktop", "0000 5802 3f00 9702", 0},
  };
  for (const tile_case& c : cases) {
    SCOPED_TRACE(c.name);
    drained();
    draw_budget_earn(100);  // the tile costs more than its own 21 bytes earn
    std::vector<uint8_t> update = fill_tile_at(c.place);
    stream s = stream_over(update);
    update_receive(s);
    EXPECT_EQ(draw_budget_credit(), 100 * DRAW_UNITS_PER_BYTE + earned - c.spent);
    EXPECT_EQ(recorded_invalidations().size(), c.spent ? 1u : 0u);
  }
}

TEST(draw_budget, time_pays_for_drawing_the_bytes_cannot_up_to_a_frame) {
  drained();
  const int64_t copy = 800 * 600 * DRAW_WEIGHT_COPY;
  draw_budget_pass_time(1000);  // the first call only starts the clock
  EXPECT_EQ(draw_budget_spend(1), 0);
  draw_budget_pass_time(1001);
  EXPECT_EQ(draw_budget_spend(copy), 1);
  EXPECT_EQ(draw_budget_spend(copy), 1);
  EXPECT_EQ(draw_budget_spend(1), 0) << "a millisecond pays for two desktop copies";
  draw_budget_pass_time(61001);  // a minute idle holds no more than a frame's worth
  int copies = 0;
  while (draw_budget_spend(copy)) copies++;
  EXPECT_EQ(copies, 2 * DRAW_TIME_CAP_MS);
  draw_budget_earn(10);
  EXPECT_EQ(draw_budget_credit(), 10 * DRAW_UNITS_PER_BYTE) << "the bytes' credit is spent first";
  draw_budget_refill();
}

TEST(draw_budget, credit_is_capped) {
  draw_budget_refill();
  draw_budget_earn(1 << 20);
  EXPECT_EQ(draw_budget_credit(), DRAW_CREDIT_CAP);
  EXPECT_EQ(draw_budget_spend(DRAW_CREDIT_CAP + 1), 0);
  EXPECT_EQ(draw_budget_credit(), DRAW_CREDIT_CAP) << "a refused drawing takes nothing";
  EXPECT_EQ(draw_budget_spend(DRAW_CREDIT_CAP), 1);
  EXPECT_EQ(draw_budget_credit(), 0);
  draw_budget_refill();
}

}  // namespace
