// SPDX-License-Identifier: Apache-2.0
#include "wire/stream.h"

#include <gtest/gtest.h>

TEST(Stream, CheckedReadsStopAtEnd) {
  uint8_t bytes[] = {0x01, 0x02, 0x03};
  stream s;
  s.data = s.cursor = bytes;
  s.end = bytes + 3;
  EXPECT_EQ(in_u16_le(s), 0x0201);
  EXPECT_FALSE(s.error);
  EXPECT_EQ(in_u16_be(s), 0);  // one byte left: zero and the flag
  EXPECT_TRUE(s.error);
  EXPECT_EQ(s.cursor, s.end);
  EXPECT_EQ(in_u8(s), 0);
}

TEST(Stream, GrowKeepsContentAndOffsets) {
  stream s;
  stream_allocate(s, 4);
  out_u32_be(s, 0x11223344);
  s.end = s.cursor;
  s.cursor = s.data + 1;
  stream_grow(s, 64);
  EXPECT_EQ(s.capacity, 64u);
  EXPECT_EQ(s.cursor - s.data, 1);
  EXPECT_EQ(s.end - s.data, 4);
  EXPECT_EQ(in_u8(s), 0x22);
  stream_free(s);
}

TEST(Stream, OutStreamBeginGrowsToExactSize) {
  stream_free(out_stream);  // the first area is made here, whatever ran before
  stream& s = out_stream_begin(10);
  EXPECT_EQ(s.capacity, 4096u);
  stream& t = out_stream_begin(5000);
  EXPECT_EQ(t.capacity, 5000u);
  EXPECT_EQ(t.cursor, t.data);
  EXPECT_EQ(t.end, t.data + 5000);
}
