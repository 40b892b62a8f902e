// SPDX-License-Identifier: Apache-2.0
// Streams that never end, for the tests and benchmarks of a window under load: the scripted
// server is kept supplied with updates for as long as the stream runs, so the client always
// has the next chunk waiting. Two kinds: desktop tiles (8-bit bitmap updates that repaint
// the desktop tile by tile in changing colours) and a glyph flood (glyphs of the largest
// size the glyph cache announces, drawn 127 at a time on one spot, replayed by fragments).
#pragma once

#include <atomic>
#include <thread>

#include "tests/support/scripted_server.h"

enum flood_kind : int { FLOOD_NONE = -1, FLOOD_TILES = 0, FLOOD_GLYPHS = 1 };

// The n-th update of a stream of that kind (slow-path update PDU bodies).
server_update flood_update(int kind, unsigned n);

struct flood_stream {
  scripted_server* server = nullptr;
  int kind = FLOOD_TILES;
  std::atomic<int> stop{0};
  std::atomic<unsigned> pushed{0};
  std::thread thread;
};

// Test thread. Keeps the server's queue of updates for the active connection topped up
// until flood_stream_stop; what the server queued before is left alone.
void flood_stream_start(flood_stream& f, scripted_server& s, int kind);
void flood_stream_stop(flood_stream& f);
