// SPDX-License-Identifier: Apache-2.0
// Fast-path updates, plain and encrypted, handed over as the transport cuts them out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "gfx/orders.h"
#include "gfx/surface.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "rdp/pointer.h"
#include "rdp/security.h"
#include "rdp/session_contract.h"
#include "rdp/updates.h"
#include "tests/support/fixture_bytes.h"

namespace {

constexpr uint32_t BACKGROUND = 0x00123456;

void receive(bytes pdu, int encrypted) {
  stream s = stream_over(pdu);
  fastpath_receive(s, encrypted);
}

// Orders: one opaque rectangle at (20, 30) of 4 x 2 in colour 0x302010.
const bytes ORDERS = {0x00, 0x10, 0x00, 0x01, 0x00, 0x09, 0x0A, 0x7F, 0x14, 0x00, 0x1E,
                      0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x20, 0x30};
// Bitmap: one 8-bit 2 x 1 rectangle at (40, 50) of indices 7, 8.
const bytes BITMAP = {0x01, 0x18, 0x00, 0x01, 0x00, 0x01, 0x00, 0x28, 0x00, 0x32, 0x00, 0x29,
                      0x00, 0x32, 0x00, 0x02, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02,
                      0x00, 0x07, 0x08};
// Palette: one colour, red 0xAA, green 0xBB, blue 0xCC, into entry 0.
const bytes PALETTE = {0x02, 0x0B, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01,
                       0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
// Synchronize (header 3): no data; skipped.
const bytes SYNCHRONIZE = {0x03, 0x00, 0x00};

class fastpath : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!surfaces_exist()) create_surfaces();
    reset_clip();
    reset_order_state();
    fill_rect(0, 0, desktop_width, desktop_height, BACKGROUND);
    for (uint32_t i = 0; i < 256; i++) palette[i] = 0x00010101 * i;
    // The pointer position as sent, where the cursor state shows it.
    owner_events.pointer_moved = [](int x, int y) { set_cursor_position(nullptr, x, y); };
  }
  static uint32_t at(int x, int y) { return back_buffer.row(y)[x]; }
  void expect_all_applied() {
    EXPECT_EQ(at(20, 30), 0x302010u);
    EXPECT_EQ(at(23, 31), 0x302010u);
    EXPECT_EQ(at(24, 31), BACKGROUND);
    EXPECT_EQ(at(40, 50), 0x070707u);
    EXPECT_EQ(at(41, 50), 0x080808u);
    EXPECT_EQ(palette[0], 0x00CCBBAAu);
  }
  void expect_none_applied() {
    EXPECT_EQ(at(20, 30), BACKGROUND);
    EXPECT_EQ(at(40, 50), BACKGROUND);
    EXPECT_EQ(palette[0], 0u);
  }
};

TEST_F(fastpath, one_pdu_carries_orders_bitmap_and_palette_updates) {
  receive(ORDERS + SYNCHRONIZE + BITMAP + PALETTE, 0);
  expect_all_applied();
}

TEST_F(fastpath, fragmented_compressed_and_unknown_updates_are_skipped_by_size) {
  // The orders again under header bytes that must not match: compressed (0x40 and 0x80,
  // the latter with its compression flags byte), fragmented (0x10, 0x20) and type 4.
  bytes hidden(ORDERS.begin() + 1, ORDERS.end());
  bytes pdu;
  for (uint8_t header : {0x40, 0x10, 0x20, 0x04}) pdu = pdu + bytes{header} + hidden;
  pdu = pdu + bytes{0x80, 0x00} + hidden;
  receive(pdu + BITMAP, 0);
  EXPECT_EQ(at(20, 30), BACKGROUND);
  EXPECT_EQ(at(40, 50), 0x070707u);
}

TEST_F(fastpath, update_read_short_does_not_shift_the_next) {
  // An orders update declaring 2 orders whose second one ends the batch with a byte left
  // unread, then a bitmap update whose size includes 3 spare bytes.
  bytes orders = {0x00, 0x12, 0x00, 0x02, 0x00};
  orders = orders + bytes(ORDERS.begin() + 5, ORDERS.end()) + bytes{0x00, 0x00};
  bytes bitmap = BITMAP;
  bitmap[1] += 3;
  bitmap = bitmap + bytes{0x09, 0x09, 0x09};
  receive(orders + bitmap + PALETTE, 0);
  expect_all_applied();
}

TEST_F(fastpath, update_crossing_the_pdu_end_is_dropped_after_the_earlier_ones) {
  bytes pdu = ORDERS + BITMAP;
  pdu.pop_back();  // the bitmap's size now reaches one byte past the end
  receive(pdu, 0);
  EXPECT_EQ(at(20, 30), 0x302010u);
  EXPECT_EQ(at(40, 50), BACKGROUND);
}

TEST_F(fastpath, pointer_updates_hide_show_and_move_the_cursor) {
  const struct {
    bytes update;
    int change;
  } cases[] = {
      {{0x05, 0x00, 0x00}, -1},                                // null pointer
      {{0x0A, 0x02, 0x00, 0x04, 0x00}, 1},                     // cached
      {{0x0A, 0x01, 0x00, 0x04}, 0},                           // cached, cut off
      {{0x09, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00,
        0x01, 0x00, 0x01, 0x00, 0xAA, 0xBB},
       1},                                                     // colour, 1-byte masks
      {{0x06, 0x00, 0x00}, 0},                                 // default pointer: skipped
      {{0x0B, 0x02, 0x00, 0x04, 0x00}, 0},                     // new pointer: skipped
  };
  for (const auto& c : cases) {
    int before = platform_cursor.show_count;
    receive(c.update, 0);
    EXPECT_EQ(platform_cursor.show_count - before, c.change) << int(c.update[0]);
  }
}

TEST_F(fastpath, position_update_moves_the_cursor_only_when_whole) {
  platform_cursor.x = platform_cursor.y = -1;
  receive({0x08, 0x03, 0x00, 0x10, 0x01, 0x20}, 0);  // y cut off by the update's size
  EXPECT_EQ(platform_cursor.x, -1);
  receive({0x08, 0x04, 0x00, 0x10, 0x01, 0x58, 0x02}, 0);
  EXPECT_EQ(platform_cursor.x, 0x110);
  EXPECT_EQ(platform_cursor.y, 600);
}

// Seals a plain PDU body as the server does: signature over the plain bytes, then RC4.
bytes seal(const bytes& plain) {
  uint8_t mac[8];
  mac_signature(security_state.mac_key, security_state.key_length, plain.data(), plain.size(),
                mac);
  bytes sealed = plain;
  rc4_state rc4;
  rc4_set_key(security_state.decrypt_key, security_state.key_length, &rc4);
  rc4_crypt(sealed.data(), sealed.size(), &rc4);
  return bytes(mac, mac + 8) + sealed;
}

class fastpath_encrypted : public fastpath {
 protected:
  void SetUp() override {
    fastpath::SetUp();
    saved = security_state;
    for (int i = 0; i < 16; i++) {
      security_state.mac_key[i] = static_cast<uint8_t>(0xA0 + i);
      security_state.decrypt_key[i] = static_cast<uint8_t>(0x30 + 7 * i);
    }
    std::memcpy(security_state.decrypt_initial_key, security_state.decrypt_key, 16);
    security_state.server_encrypts = 0;
  }
  void key(int length) {
    security_state.key_length = length;
    rc4_set_key(security_state.decrypt_key, length, &security_state.decrypt_rc4);
    security_state.decrypt_count = 0;
  }
  void TearDown() override { security_state = saved; }
  security_state_record saved;
};

TEST_F(fastpath_encrypted, good_signature_is_decrypted_and_applied) {
  for (int length : {8, 16}) {
    SetUp();
    key(length);
    receive(seal(ORDERS + BITMAP + PALETTE), 1);
    expect_all_applied();
    EXPECT_EQ(security_state.decrypt_count, 1);
  }
}

TEST_F(fastpath_encrypted, bad_or_missing_signature_drops_the_whole_pdu) {
  key(16);
  bytes sealed = seal(ORDERS + BITMAP + PALETTE);
  sealed[3] ^= 0x01;
  receive(sealed, 1);
  expect_none_applied();
  receive({0x01, 0x02, 0x03}, 1);  // shorter than a signature
  expect_none_applied();
}

TEST_F(fastpath_encrypted, bad_signature_breaks_the_connection_and_nothing_later_is_applied) {
  key(16);
  security_state.ready = 1;
  bytes sealed = seal(ORDERS);
  sealed[0] ^= 0x01;
  receive(sealed, 1);
  EXPECT_EQ(security_state.receive_broken, 1);
  EXPECT_EQ(std::u16string(security_failure_text()),
            std::u16string(u"The server's data failed its integrity check."));
  receive(BITMAP + PALETTE, 0);
  expect_none_applied();
}

// Once keys exist, a plain fast-path PDU is drawn only where the server's level leaves its
// own traffic plain (1, low), and there only until the server has sent an encrypted one.
TEST_F(fastpath_encrypted, plain_pdu_is_taken_only_at_level_low) {
  const struct {
    uint32_t level;
    int ready;
    int encrypted_before;
    bool applied;
  } rows[] = {{1, 1, 0, true}, {1, 1, 1, false}, {2, 1, 0, false}, {3, 1, 0, false}, {2, 0, 0, true}};
  for (const auto& r : rows) {
    fastpath::SetUp();
    security_state.ready = r.ready;
    security_state.encryption_level = r.level;
    security_state.server_encrypts = r.encrypted_before;
    receive(ORDERS + BITMAP + PALETTE, 0);
    if (r.applied) {
      expect_all_applied();
    } else {
      expect_none_applied();
    }
  }
}

}  // namespace
