// SPDX-License-Identifier: Apache-2.0
#include "tests/support/flood_stream.h"

#include <chrono>

#include "tests/support/server_wire.h"

namespace {

constexpr int TILE = 64;
constexpr int TILE_COLUMNS = 13, TILE_ROWS = 10;  // covers 800 x 600
constexpr uint8_t GLYPH_FONT = 9;                 // the cache announced with 2,048-byte cells
constexpr int GLYPH_SIZE = 128;                   // 16 bytes a row, 2,048 bytes a mask
constexpr int GLYPHS = 8;
constexpr int FRAGMENT_PAIRS = 126;  // glyph and delta pairs: with the marker, 255 bytes
constexpr int REPLAYS_PER_ORDER = 85;
constexpr int ORDERS_PER_UPDATE = 20;

server_update tile_update(unsigned n) {
  int column = int(n % TILE_COLUMNS), row = int(n / TILE_COLUMNS % TILE_ROWS);
  uint8_t colour = uint8_t(n / (TILE_COLUMNS * TILE_ROWS) * 17 + 1);
  byte_vector rows(size_t(TILE) * TILE);
  for (size_t i = 0; i < rows.size(); i++) rows[i] = uint8_t(colour + (i / TILE + i % TILE) / 16);
  server_update u;
  u.body = bitmap_update_body(column * TILE, row * TILE, TILE, TILE, rows);
  return u;
}

// An orders update: type, pad, count, pad, then the orders.
server_update orders_update(unsigned count, const byte_vector& orders) {
  server_update u;
  put16le(u.body, 0);
  put16le(u.body, 0);
  put16le(u.body, uint16_t(count));
  put16le(u.body, 0);
  u.body.insert(u.body.end(), orders.begin(), orders.end());
  return u;
}

// One glyph cache order with GLYPHS full masks of stripes.
server_update glyph_cache_update() {
  byte_vector body = {GLYPH_FONT, GLYPHS};
  size_t mask = size_t(GLYPH_SIZE / 8) * GLYPH_SIZE;
  for (int g = 0; g < GLYPHS; g++) {
    for (int v : {g, 0, 0, GLYPH_SIZE, GLYPH_SIZE}) put16le(body, uint16_t(v));
    for (size_t i = 0; i < mask; i++) body.push_back(uint8_t(0x55 << (i / 16 + g) % 2));
  }
  byte_vector order = {0x03};
  put16le(order, uint16_t(body.size() - 7));  // the body counted from after the type byte
  put16le(order, 0);
  order.push_back(3);
  order.insert(order.end(), body.begin(), body.end());
  return orders_update(1, order);
}

// A glyph index order of font GLYPH_FONT at (x, y) with the given text.
void glyph_index_order(byte_vector& out, int x, int y, uint8_t colour, const byte_vector& text) {
  out.insert(out.end(), {0x09, 27, 0x13, 0x00, 0x38, GLYPH_FONT, 0x00, colour, 0, 0});
  put16le(out, uint16_t(x));
  put16le(out, uint16_t(y));
  out.push_back(uint8_t(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// A fragment of glyphs all on one spot, then orders that replay it again and again.
server_update glyph_flood_update(unsigned n) {
  uint8_t colour = uint8_t(n * 29 + 3);
  int x = int(n * 37 % 672), y = int(n * 53 % 472);
  byte_vector define;
  for (int i = 0; i < FRAGMENT_PAIRS; i++) define.insert(define.end(), {uint8_t(i % GLYPHS), 0});
  define.insert(define.end(), {0xFF, 1, uint8_t(2 * FRAGMENT_PAIRS)});
  byte_vector replay;
  for (int i = 0; i < REPLAYS_PER_ORDER; i++) replay.insert(replay.end(), {0xFE, 1, 0});
  byte_vector orders;
  glyph_index_order(orders, x, y, colour, define);
  for (int i = 1; i < ORDERS_PER_UPDATE; i++) glyph_index_order(orders, x + i, y, colour, replay);
  return orders_update(ORDERS_PER_UPDATE, orders);
}

void keep_topped_up(flood_stream* f) {
  unsigned n = 0;
  while (!f->stop) {
    {
      scripted_server& s = *f->server;
      std::lock_guard<std::mutex> hold(s.lock);
      int stage = s.stage;
      if (stage >= STAGE_UPDATES_SENT && stage < STAGE_CLOSED)
        while (s.pending.size() < 64) s.pending.push_back(flood_update(f->kind, n++));
    }
    f->pushed = n;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

server_update flood_update(int kind, unsigned n) {
  if (kind == FLOOD_TILES) return tile_update(n);
  return n == 0 ? glyph_cache_update() : glyph_flood_update(n);
}

void flood_stream_start(flood_stream& f, scripted_server& s, int kind) {
  f.server = &s;
  f.kind = kind;
  f.stop = 0;
  f.thread = std::thread(keep_topped_up, &f);
}

void flood_stream_stop(flood_stream& f) {
  f.stop = 1;
  if (f.thread.joinable()) f.thread.join();
}
