// SPDX-License-Identifier: Apache-2.0
#include "wire/packet_length.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct length_case {
  std::vector<uint8_t> head;
  int length;
  unsigned header_size;  // when a length is given
};

}  // namespace

TEST(PacketLength, BothFramingsTheirShortHeadsAndTheUnframeable) {
  const length_case cases[] = {
      {{0x03, 0x00, 0x01, 0x2C}, 300, 4},     // TPKT, big-endian length
      {{0x03, 0x00, 0x00, 0x04}, 4, 4},       // the shortest TPKT
      {{0x00, 0x7F}, 127, 2},                 // fast path, one length byte
      {{0x00, 0x81, 0x00}, 256, 3},           // fast path, two length bytes
      {{0xC4, 0x04}, 4, 2},                   // fast path with header flags, the shortest
      {{0x03, 0x00, 0x01}, 0, 0},             // TPKT length not all there yet
      {{0x00, 0x80}, 0, 0},                   // second length byte not there yet
      {{0x03}, 0, 0},
      {{0x01, 0x00, 0x00, 0x0A}, -1, 0},      // low bits 01
      {{0x02, 0x00, 0x00, 0x0A}, -1, 0},      // low bits 10
      {{0x03, 0x00, 0x00, 0x03}, -1, 0},      // TPKT below its own header
      {{0x00, 0x80, 0x02}, -1, 0},            // fast path of 2 bytes
      {{0x03, 0x00, 0x03, 0xE9}, -1, 0},      // 1001 bytes, above the limit
      {{0x00, 0x83, 0xE9}, -1, 0},
  };
  for (const length_case& c : cases) {
    unsigned header = 99;
    int length = packet_length(c.head.data(), c.head.size(), &header, 1000);
    EXPECT_EQ(length, c.length) << int(c.head[0]) << " of " << c.head.size();
    EXPECT_EQ(header, c.length > 0 ? c.header_size : 99u) << int(c.head[0]);
  }
  const uint8_t at_limit[] = {0x03, 0x00, 0x03, 0xE8};
  EXPECT_EQ(packet_length(at_limit, sizeof at_limit, nullptr, 1000), 1000);
}
