// SPDX-License-Identifier: Apache-2.0
// Slow-path receiving: share dispatch, data PDU types, bitmap, palette and pointer updates.
#include "rdp/updates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/orders.h"
#include "gfx/surface.h"
#include "rdp/session.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "rdp/mcs.h"
#include "rdp/pointer.h"
#include "rdp/share.h"
#include "tests/support/fixture_bytes.h"

namespace {

constexpr uint32_t BACKGROUND = 0x00123456;

// The 12-byte share-data header: share id 0x00010000, stream id 1, the type, no compression.
bytes data_header(uint8_t type) {
  return {0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, type, 0x00, 0x00, 0x00};
}

void receive_data_pdu(bytes pdu) {
  stream s = stream_over(pdu);
  data_pdu_receive(s);
}

class updates : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!surfaces_exist()) create_surfaces();
    reset_clip();
    colour_depth = 8;  // the background's colour is read at 8 bits
    fill_rect(0, 0, desktop_width, desktop_height, BACKGROUND);
    for (uint32_t i = 0; i < 256; i++) palette[i] = 0x00010101 * i;
    // The pointer position as sent, where the cursor state shows it.
    owner_events.pointer_moved = [](int x, int y) { set_cursor_position(nullptr, x, y); };
  }
  void TearDown() override { colour_depth = 8; }
  static uint32_t at(int x, int y) { return back_buffer.row(y)[x]; }
};

// Bitmap update with one 8-bit rectangle at (10, 20) of 4 x 2; right 12 draws 3 columns.
const bytes BITMAP_8_UNCOMPRESSED = {
    0x01, 0x00,                                      // update type bitmap
    0x01, 0x00,                                      // one rectangle
    0x0A, 0x00, 0x14, 0x00, 0x0C, 0x00, 0x15, 0x00,  // left 10, top 20, right 12, bottom 21
    0x04, 0x00, 0x02, 0x00, 0x08, 0x00,              // width 4, height 2, 8 bits
    0x00, 0x00, 0x08, 0x00,                          // flags 0, length 8
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // bottom row first
};

TEST_F(updates, uncompressed_8_bit_rectangle_is_drawn_bottom_row_last) {
  receive_data_pdu(data_header(0x02) + BITMAP_8_UNCOMPRESSED);
  EXPECT_EQ(at(10, 20), 0x050505u);
  EXPECT_EQ(at(11, 20), 0x060606u);
  EXPECT_EQ(at(12, 20), 0x070707u);
  EXPECT_EQ(at(10, 21), 0x010101u);
  EXPECT_EQ(at(12, 21), 0x030303u);
  EXPECT_EQ(at(13, 20), BACKGROUND);  // beyond cx
  EXPECT_EQ(at(13, 21), BACKGROUND);
  EXPECT_EQ(colour_depth, 8);
}

// A 1 x 1 rectangle of index 9 at (50, 50): shows the next rectangle was found.
const bytes NEXT_RECTANGLE = {0x32, 0x00, 0x32, 0x00, 0x32, 0x00, 0x32, 0x00, 0x01, 0x00,
                              0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x09};

TEST_F(updates, compressed_rectangle_takes_its_size_from_length_or_header) {
  // 4 x 2 at (10, 20), the data one code F9 (two mix columns, two fill columns per row).
  const bytes cases[] = {
      {0x0A, 0x00, 0x14, 0x00, 0x0D, 0x00, 0x15, 0x00, 0x04, 0x00, 0x02, 0x00, 0x08, 0x00,
       0x01, 0x04, 0x01, 0x00,  // flags 0x0401, length 1
       0xF9},
      {0x0A, 0x00, 0x14, 0x00, 0x0D, 0x00, 0x15, 0x00, 0x04, 0x00, 0x02, 0x00, 0x08, 0x00,
       0x01, 0x00, 0x63, 0x00,                          // flags 0x0001, length not used
       0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // header: main body size 1
       0xF9},
  };
  for (const bytes& rectangle : cases) {
    SetUp();
    receive_data_pdu(data_header(0x02) + bytes{0x01, 0x00, 0x02, 0x00} + rectangle +
                     NEXT_RECTANGLE);
    for (int y : {20, 21}) {
      EXPECT_EQ(at(10, y), 0xFFFFFFu);
      EXPECT_EQ(at(11, y), 0xFFFFFFu);
      EXPECT_EQ(at(12, y), 0u);
      EXPECT_EQ(at(13, y), 0u);
    }
    EXPECT_EQ(at(50, 50), 0x090909u);
  }
}

TEST_F(updates, failed_decompression_draws_nothing_and_goes_on) {
  const bytes rectangle = {0x0A, 0x00, 0x14, 0x00, 0x0D, 0x00, 0x15, 0x00, 0x04, 0x00,
                           0x02, 0x00, 0x08, 0x00, 0x01, 0x04, 0x02, 0x00,
                           0x08, 0x01};  // 9 fill pixels for 8
  receive_data_pdu(data_header(0x02) + bytes{0x01, 0x00, 0x02, 0x00} + rectangle +
                   NEXT_RECTANGLE);
  EXPECT_EQ(at(10, 20), BACKGROUND);
  EXPECT_EQ(at(50, 50), 0x090909u);
}

TEST_F(updates, direct_colour_rectangles_are_converted) {
  struct direct_case {
    uint8_t bits;
    bytes pixels;  // three pixels, one row
    uint32_t expected[3];
  };
  const direct_case cases[] = {
      {15, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}, {0x0000FF, 0x00FF00, 0xFF0000}},
      {16, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}, {0x0000FF, 0x00FF00, 0xFF0000}},
      {16, {0x00, 0x80, 0x20, 0x00, 0x01, 0x00}, {0x000084, 0x000400, 0x080000}},
      {24, {0x11, 0x22, 0x33, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF},
       {0x112233, 0xFF0000, 0x0000FF}},
  };
  for (const direct_case& c : cases) {
    SetUp();
    uint8_t length = static_cast<uint8_t>(c.pixels.size());
    bytes update = {0x01, 0x00, 0x01, 0x00, 0x64, 0x00, 0x05, 0x00, 0x66, 0x00, 0x05, 0x00,
                    0x03, 0x00, 0x01, 0x00, c.bits, 0x00, 0x00, 0x00, length, 0x00};
    receive_data_pdu(data_header(0x02) + update + c.pixels);
    for (int i = 0; i < 3; i++) EXPECT_EQ(at(100 + i, 5), c.expected[i]) << int(c.bits);
    EXPECT_EQ(colour_depth, c.bits);
  }
}

TEST_F(updates, only_depths_the_client_can_show_replace_the_colour_depth) {
  const struct {
    uint8_t bits;
    int32_t depth;
  } cases[] = {{16, 16}, {15, 15}, {24, 24}, {8, 8}, {32, 8}, {4, 8}, {0, 8}, {255, 8}};
  for (auto c : cases) {
    colour_depth = 8;
    // An empty 0 x 0 rectangle: nothing to draw, nothing to read.
    receive_data_pdu(data_header(0x02) + bytes{0x01, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, c.bits, 0, 0, 0, 0, 0});
    EXPECT_EQ(colour_depth, c.depth) << int(c.bits);
  }
}

TEST_F(updates, oversized_rectangle_is_skipped_and_its_data_consumed) {
  // 65535 x 65535 at 8 bits, compressed in 2 bytes: far too large a buffer to make.
  const bytes huge = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF,
                      0xFF, 0xFF, 0x08, 0x00, 0x01, 0x04, 0x02, 0x00, 0xF9, 0xF9};
  receive_data_pdu(data_header(0x02) + bytes{0x01, 0x00, 0x02, 0x00} + huge + NEXT_RECTANGLE);
  EXPECT_EQ(at(0, 0), BACKGROUND);
  EXPECT_EQ(at(50, 50), 0x090909u);
}

TEST_F(updates, rectangle_crossing_the_end_is_not_drawn) {
  bytes update = BITMAP_8_UNCOMPRESSED;
  update.resize(update.size() - 3);  // 5 of its 8 pixel bytes
  receive_data_pdu(data_header(0x02) + update);
  EXPECT_EQ(at(10, 20), BACKGROUND);
  EXPECT_EQ(at(10, 21), BACKGROUND);
}

TEST_F(updates, palette_update_sets_entries_from_red_green_blue) {
  receive_data_pdu(data_header(0x02) + bytes{0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                             0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
  EXPECT_EQ(palette[0], 0x00332211u);
  EXPECT_EQ(palette[1], 0x00665544u);
  EXPECT_EQ(palette[2], 0x00020202u);
}

TEST_F(updates, palette_update_that_is_cut_off_or_too_long_changes_nothing) {
  const bytes cases[] = {
      {0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66},
      {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
  };
  for (const bytes& update : cases) {
    receive_data_pdu(data_header(0x02) + update);
    EXPECT_EQ(palette[0], 0u);
    EXPECT_EQ(palette[1], 0x00010101u);
  }
  bytes many = {0x02, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};  // 257 colours
  many.resize(many.size() + 257 * 3, 0xEE);
  receive_data_pdu(data_header(0x02) + many);
  EXPECT_EQ(palette[0], 0u);
}

TEST_F(updates, pointer_messages_show_and_hide_the_cursor) {
  const struct {
    bytes message;
    int change;
  } cases[] = {
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, -1},  // system, null pointer
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00}, 0},   // system, default pointer
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, -1},  // high half not read
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, 0},               // cut off
      {{0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00,
        0x02, 0x00, 0x01, 0x00, 0xAA, 0xBB, 0xCC},
       1},  // colour, masks of 2 and 1 bytes
      {{0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00,
        0x02, 0x00, 0x01, 0x00, 0xAA, 0xBB},
       0},  // colour with its masks cut off
      {{0x07, 0x00, 0x00, 0x00, 0x03, 0x00}, 1},  // cached
      {{0x07, 0x00, 0x00, 0x00, 0x03}, 0},        // cached, cut off
      {{0x04, 0x00, 0x00, 0x00, 0x03, 0x00}, 0},  // unknown message type
  };
  for (const auto& c : cases) {
    int before = platform_cursor.show_count;
    receive_data_pdu(data_header(0x1B) + c.message);
    EXPECT_EQ(platform_cursor.show_count - before, c.change) << int(c.message[0]);
  }
}

TEST_F(updates, position_message_moves_the_cursor_only_when_whole) {
  platform_cursor.x = platform_cursor.y = -1;
  receive_data_pdu(data_header(0x1B) + bytes{0x03, 0x00, 0x00, 0x00, 0x20, 0x03});
  EXPECT_EQ(platform_cursor.x, -1);
  receive_data_pdu(data_header(0x1B) + bytes{0x03, 0x00, 0x00, 0x00, 0x20, 0x03, 0x2C, 0x01});
  EXPECT_EQ(platform_cursor.x, 800);
  EXPECT_EQ(platform_cursor.y, 300);
}

TEST_F(updates, play_sound_beeps_once_whatever_its_body) {
  const bytes bodies[] = {{}, {0xE8, 0x03, 0x00, 0x00, 0xB8, 0x01, 0x00, 0x00}};
  for (const bytes& body : bodies) {
    int before = platform_cursor.beeps;
    receive_data_pdu(data_header(0x22) + body);
    EXPECT_EQ(platform_cursor.beeps - before, 1);
  }
}

TEST_F(updates, data_pdus_of_other_types_are_ignored) {
  // A synchronize, control, font map and error info PDU whose bodies look like a bitmap.
  for (uint8_t type : {0x1F, 0x14, 0x28, 0x2F, 0x00}) {
    receive_data_pdu(data_header(type) + BITMAP_8_UNCOMPRESSED);
    EXPECT_EQ(at(10, 20), BACKGROUND) << int(type);
  }
  // An update of an unknown type, and a header cut off before the type.
  receive_data_pdu(data_header(0x02) + bytes{0x03, 0x00} + BITMAP_8_UNCOMPRESSED);
  receive_data_pdu({0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00});
  EXPECT_EQ(at(10, 20), BACKGROUND);
}

// A share-control PDU from the server's channel: total length, type, source 1002.
bytes share_pdu(uint8_t type, const bytes& body) {
  size_t total = body.size() + 6;
  return bytes{uint8_t(total), uint8_t(total >> 8), type, 0x00, 0xEA, 0x03} + body;
}

// One unencrypted packet around the PDUs: TPKT, X.224 data, MCS send-data indication on
// channel 1003, security flags 0; handed to share_receive as a received chunk would be.
void receive_packet(const bytes& pdus) {
  bytes security = bytes{0x00, 0x00, 0x00, 0x00} + pdus;
  size_t n = security.size();
  bytes mcs = {0x68, 0x00, 0x06, 0x03, 0xEB, 0x70};
  mcs = mcs + (n < 0x80 ? bytes{uint8_t(n)} : bytes{uint8_t(0x80 | n >> 8), uint8_t(n)});
  size_t total = 7 + mcs.size() + n;
  bytes packet = bytes{0x03, 0x00, uint8_t(total >> 8), uint8_t(total), 0x02, 0xF0, 0x80} +
                 mcs + security;
  reassembly_reset();
  reassembly_put(packet.data(), static_cast<unsigned>(packet.size()));
  session_active = 1;
  share_receive();
  session_active = 0;
  EXPECT_EQ(reassembly_fill, 0u);
}

const bytes PALETTE_OF_TWO = {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                              0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

TEST_F(updates, share_dispatch_reaches_demand_active_and_data_pdus_only) {
  order_state.order_type = 10;
  share_state.share_id = 0;
  bytes deactivate_all = share_pdu(0x16, {0x44, 0x33, 0x22, 0x11, 0x01, 0x00, 0x00});
  bytes demand_active = share_pdu(0x11, {0x44, 0x33, 0x22, 0x11, 0x04, 0x00, 0x00, 0x00,
                                         0x52, 0x44, 0x50, 0x00});
  bytes flow_control = {0x00, 0x80, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00};
  receive_packet(flow_control + deactivate_all +
                 share_pdu(0x17, data_header(0x02) + PALETTE_OF_TWO));
  EXPECT_EQ(palette[1], 0x00665544u);
  EXPECT_EQ(order_state.order_type, 10);
  EXPECT_EQ(share_state.share_id, 0u);
  receive_packet(demand_active + share_pdu(0x17, data_header(0x1B) +
                                                     bytes{0x03, 0x00, 0x00, 0x00, 0x07, 0x00,
                                                           0x09, 0x00}));
  EXPECT_EQ(share_state.share_id, 0x11223344u);
  EXPECT_EQ(order_state.order_type, 1);  // the order state starts over
  EXPECT_EQ(platform_cursor.x, 7);
  EXPECT_EQ(platform_cursor.y, 9);
}

TEST_F(updates, rectangle_crossing_its_pdu_end_is_skipped_and_the_next_pdu_read) {
  // The share length ends the first PDU 5 bytes into the rectangle's 8 pixel bytes; the
  // bytes behind it are the next PDU, never pixels.
  bytes bitmap = share_pdu(0x17, data_header(0x02) + BITMAP_8_UNCOMPRESSED);
  bitmap[0] -= 3;
  bitmap.resize(bitmap.size() - 3);
  receive_packet(bitmap + share_pdu(0x17, data_header(0x02) + PALETTE_OF_TWO));
  EXPECT_EQ(at(10, 20), BACKGROUND);
  EXPECT_EQ(at(10, 21), BACKGROUND);
  EXPECT_EQ(palette[0], 0x00332211u);
}

TEST_F(updates, pdu_read_short_does_not_shift_the_next) {
  // A pointer message with 4 spare bytes and an update of an unknown type, then a palette.
  bytes pointer = share_pdu(0x17, data_header(0x1B) + bytes{0x07, 0x00, 0x00, 0x00, 0x01,
                                                             0x00, 0x02, 0x00, 0x12, 0x00});
  bytes unknown = share_pdu(0x17, data_header(0x02) + bytes{0x09, 0x00} + PALETTE_OF_TWO);
  receive_packet(pointer + unknown + share_pdu(0x17, data_header(0x02) + PALETTE_OF_TWO));
  EXPECT_EQ(palette[0], 0x00332211u);
}

}  // namespace

namespace {

// A bitmap rectangle header drawn at its own size at (left, top), compressed without a
// compression header and with no data: it decodes to zeros.
bytes empty_compressed(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint8_t bits) {
  uint16_t right = static_cast<uint16_t>(left + width - 1), bottom = static_cast<uint16_t>(top + height - 1);
  auto le = [](uint16_t v) { return bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; };
  return le(left) + le(top) + le(right) + le(bottom) + le(width) + le(height) +
         bytes{bits, 0x00, 0x01, 0x04, 0x00, 0x00};
}

TEST_F(updates, empty_compressed_rectangle_is_the_18_byte_header) {
  EXPECT_EQ(empty_compressed(0, 0, 8192, 4096, 16),
            hex("0000 0000 ff1f ff0f 0020 0010 1000 0104 0000"));
}

TEST_F(updates, a_peer_cannot_make_the_client_convert_more_than_the_desktop) {
  // 150 rectangles of 8192 x 4096 at 16 bits in 2,700 bytes, then a 1 x 1 one: 64 MB each
  // would be made and converted; none is larger than the desktop at 4 bytes a pixel.
  bytes pdu = data_header(0x02) + bytes{0x01, 0x00, 151, 0x00};
  for (int i = 0; i < 150; i++) pdu = pdu + empty_compressed(0, 0, 8192, 4096, 16);
  uint64_t before = converted_pixels;
  receive_data_pdu(pdu + NEXT_RECTANGLE);
  EXPECT_EQ(converted_pixels - before, 1u);
  EXPECT_EQ(at(0, 0), BACKGROUND);
  EXPECT_EQ(at(50, 50), 0x090909u);
}

TEST_F(updates, only_the_part_of_a_bitmap_on_the_desktop_is_converted) {
  const struct {
    uint16_t left, top, width, height;
    uint8_t bits;
    uint64_t converted;  // 0: skipped
  } cases[] = {
      {0, 0, 800, 1200, 16, 800 * 600},  // 1,920,000 bytes: the largest taken
      {0, 0, 801, 1200, 16, 0},
      {0, 0, 1600, 1200, 8, 800 * 600},
      {790, 590, 64, 64, 24, 10 * 10},
      {800, 0, 64, 64, 8, 0},  // wholly beside the desktop
      {0, 0, 565, 1133, 24, 0},  // 1,920,435 bytes
  };
  for (const auto& c : cases) {
    SetUp();
    uint64_t before = converted_pixels;
    receive_data_pdu(data_header(0x02) + bytes{0x01, 0x00, 0x01, 0x00} +
                     empty_compressed(c.left, c.top, c.width, c.height, c.bits));
    EXPECT_EQ(converted_pixels - before, c.converted) << c.width << " x " << c.height;
    uint32_t corner = at(std::min<int>(c.left, desktop_width - 1), std::min<int>(c.top, desktop_height - 1));
    EXPECT_EQ(corner, c.converted ? 0u : BACKGROUND) << c.width << " x " << c.height;
  }
}

}  // namespace
