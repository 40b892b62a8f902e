// SPDX-License-Identifier: Apache-2.0
// A stream of 8-bit bitmap updates that alternate between slow path and encrypted fast path,
// each packet larger than the one before it up to about 12 KB, then small again. Every row
// of every bitmap repeats ten bytes that read as a share-control demand active PDU (share id
// 0x086DF2FF), so a reader that frames fast-path bytes as share PDUs meets one at one offset
// in ten. Its picture is known pixel by pixel: a test checks the desktop against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/scripted_server.h"

struct mixed_stream {
  std::vector<server_update> updates;  // a palette first, a mark last
  // The palette index each desktop pixel shows once all are drawn; -1 where none drew.
  std::vector<int16_t> expected;
  size_t body_bytes = 0;  // of the bitmap updates
};

constexpr int MIXED_MARK_X = 792, MIXED_MARK_Y = 596;  // the last update: 8 x 4 of index 0xFE
constexpr uint32_t MIXED_SHARE_ID_READ_IN_BITMAPS = 0x086DF2FF;

// About body_bytes of bitmap updates between the palette and the mark.
mixed_stream make_mixed_stream(size_t body_bytes);
// The desktop pixels that differ from the stream's picture (back_buffer against the
// client's palette); a drawn mark is a picture complete.
size_t mixed_stream_mismatches(const mixed_stream& m);
// The mark (the last update) has been drawn.
bool mixed_stream_mark_drawn();
