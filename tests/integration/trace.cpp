// SPDX-License-Identifier: Apache-2.0
// Session traces: a live session with the scripted server is recorded with a known
// password typed, then replayed with no network and no keys; the replay ends on the live
// image pixel for pixel and the trace holds no password, key or random. Malformed traces
// are refused without reading past their end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gfx/surface.h"
#include "net/net_worker.h"
#include "rdp/security.h"
#include "rdp/session.h"
#include "rdp/trace.h"
#include "shell/command_line.h"
#include "shell/settings.h"
#include "tests/support/client_harness.h"
#include "tests/support/scripted_server.h"
#include "tests/support/server_wire.h"

namespace {

constexpr char PASSWORD[] = "Known-Pass-4711";

// A grey ramp palette, so every index draws a different colour.
server_update ramp_palette() {
  byte_vector rgb(768);
  for (int i = 0; i < 768; ++i) rgb[i] = uint8_t(i / 3);
  return {UPDATE_SLOW_PATH, 2, palette_update_body(rgb), 0};
}

// A bitmap of width x height whose pixels depend on seed and position.
byte_vector pattern_bitmap(int x, int y, int width, int height, int seed) {
  byte_vector rows(size_t(width) * height);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 7 + seed * 13);
  return bitmap_update_body(x, y, width, height, rows);
}

// An orders update of count opaque rectangles.
byte_vector rect_orders(int seed, int count) {
  byte_vector b;
  for (int w : {0, 0, count, 0}) put16le(b, uint16_t(w));
  for (int i = 0; i < count; ++i) {
    b.insert(b.end(), {0x09, 0x0A, 0x7F});
    for (int v : {(seed * 37 + i * 7) % 680, (seed * 11 + i * 5) % 480, 24, 12}) put16le(b, uint16_t(v));
    b.insert(b.end(), {uint8_t(i * 3 + seed), 0, 0});
  }
  return b;
}

// Every kind of PDU the recorder sees: slow path, plain and encrypted fast path.
std::vector<server_update> session_updates() {
  std::vector<server_update> u = {ramp_palette()};
  for (int i = 0; i < 12; ++i) {
    u.push_back({UPDATE_SLOW_PATH, 2, pattern_bitmap((i * 64) % 736, (i * 40) % 560, 64, 40, i), 0});
    u.push_back({UPDATE_SLOW_PATH, 2, rect_orders(i, 20), 0});
    u.push_back({UPDATE_FAST_PATH_ENCRYPTED, 0, fastpath_update(1, pattern_bitmap(i * 16, 500, 16, 8, i + 50)), 0});
    u.push_back({UPDATE_FAST_PATH_ENCRYPTED, 0,
                 fastpath_update(1, pattern_bitmap(i * 16, 520, 16, 8, i + 90)), 0});
  }
  u.push_back({UPDATE_SLOW_PATH, 2, bitmap_update_body(792, 596, 8, 4, byte_vector(32, 0xFE)), 0});
  return u;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool contains(const std::vector<uint8_t>& hay, const byte_vector& needle) {
  return !needle.empty() &&
         std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

byte_vector bytes_of(const uint8_t* p, size_t n) { return byte_vector(p, p + n); }

byte_vector utf16_of(const char* text) {
  byte_vector v;
  for (const char* c = text; *c; ++c) v.insert(v.end(), {uint8_t(*c), 0});
  return v;
}

std::string temp_path(const char* name) {
  return ::testing::TempDir() + "orvin-" + std::to_string(getpid()) + "-" + name;
}

// Replays a loaded trace in this process from the state at program start.
void replay_whole(const trace_data& trace) {
  std::fill(std::begin(palette), std::end(palette), 0u);
  trace_replay_begin();
  for (const trace_entry& e : trace.entries) trace_feed(e);
  session_active = 0;
  conn_phase = 0;
}

TEST(Trace, ReplayOfALiveSessionEndsOnItsImageAndHoldsNoSecret) {
  harness_setup();
  for (uint32_t method : {1u, 2u}) {
    SCOPED_TRACE("method " + std::to_string(method));
    scripted_server server;
    server.config.encryption_method = method;
    server.config.updates = session_updates();
    settings.password = utf8_to_wide(PASSWORD);
    session_opts.type_text = PASSWORD;
    std::string path = temp_path("live.trace");
    std::fill(std::begin(palette), std::end(palette), 0u);
    ASSERT_TRUE(trace_record_open(path));
    ASSERT_TRUE(scripted_server_start(server));
    harness_connect(server.port);
    ASSERT_TRUE(harness_run_until(
        [&] {
          return server.stage == STAGE_UPDATES_SENT && conn_phase == 6 &&
                 (back_buffer.row(599)[799] & 0xFFFFFF) == palette[0xFE] && palette[0xFE] != 0;
        },
        30000));
    harness_run_for(100);
    std::vector<uint32_t> live = back_buffer.pixels;
    // What a replay cannot have: the session's keys and randoms, as both sides know them.
    std::vector<byte_vector> secrets = {
        bytes_of(reinterpret_cast<const uint8_t*>(PASSWORD), std::strlen(PASSWORD)),
        utf16_of(PASSWORD),
        server.client_random,
        server.keys.mac_key,
        server.keys.client_encrypt,
        server.keys.client_decrypt,
        bytes_of(security_state.decrypt_initial_key, size_t(security_state.key_length)),
        bytes_of(security_state.encrypt_initial_key, size_t(security_state.key_length)),
        bytes_of(security_state.encrypted_random, 64),
    };
    ASSERT_TRUE(trace_record_close());
    session_disconnect();
    harness_run_for(50);
    scripted_server_stop(server);
    session_opts.type_text.clear();
    settings.password.clear();

    std::vector<uint8_t> bytes = file_bytes(path);
    for (size_t i = 0; i < secrets.size(); ++i)
      EXPECT_FALSE(contains(bytes, secrets[i])) << "secret " << i << " is in the trace";
    trace_data trace;
    ASSERT_TRUE(trace_load(path, &trace));
    int slow = 0, fast = 0, states = 0;
    for (const trace_entry& e : trace.entries) {
      slow += e.kind == TRACE_SLOW_PATH;
      fast += e.kind == TRACE_FAST_PATH;
      states += e.kind == TRACE_STATE;
    }
    EXPECT_GE(slow, 2);  // the demand active and at least one packet of updates
    EXPECT_EQ(fast, 24);
    ASSERT_GE(states, 1);
    EXPECT_EQ(trace.entries[0].kind, TRACE_STATE);
    EXPECT_EQ(trace_state_of(trace.entries[0]).key_length, method == 1 ? 8 : 16);
    EXPECT_EQ(trace_state_of(trace.entries[0]).colour_depth, 8);

    fill_rect(0, 0, desktop_width, desktop_height, 0);
    security_clear();  // the replay has no keys
    replay_whole(trace);
    size_t differing = 0;
    for (size_t i = 0; i < live.size(); ++i) differing += (live[i] ^ back_buffer.pixels[i]) & 0xFFFFFF ? 1 : 0;
    EXPECT_EQ(differing, 0u);
    std::remove(path.c_str());
  }
}

// A small valid trace: header, state, one slow-path and one fast-path record.
std::vector<uint8_t> small_trace() {
  std::vector<uint8_t> t(TRACE_MAGIC, TRACE_MAGIC + 8);
  t.insert(t.end(), {1, 0, 12, 0});
  auto record = [&](uint8_t kind, std::vector<uint8_t> body) {
    t.insert(t.end(), {kind, 0, 5, 0, 0, 0, uint8_t(body.size()), uint8_t(body.size() >> 8), 0, 0});
    t.insert(t.end(), body.begin(), body.end());
  };
  record(TRACE_STATE, {0xEA, 3, 1, 0, 6, 0, 8, 0, 16, 0, 0, 0});
  record(TRACE_SLOW_PATH, {8, 0, 0x17, 0, 0xEA, 0x03, 0, 0});
  record(TRACE_FAST_PATH, {});
  return t;
}

// Parses an exact-size copy, so the sanitizer sees any read past the end. The copy lives
// until the next call: the entries point into it.
int parse_copy(const std::vector<uint8_t>& bytes, std::vector<trace_entry>* entries) {
  static std::unique_ptr<uint8_t[]> copy;
  copy.reset(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return trace_parse(copy.get(), bytes.size(), entries);
}

TEST(Trace, MalformedTracesAreRefused) {
  std::vector<trace_entry> entries;
  ASSERT_EQ(parse_copy(small_trace(), &entries), 1);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].time_us, 5u);
  trace_session_state st = trace_state_of(entries[0]);
  EXPECT_EQ(st.share_id, 0x103EAu);
  EXPECT_EQ(st.user_id, 6);
  EXPECT_EQ(st.colour_depth, 8);
  EXPECT_EQ(st.key_length, 16);
  EXPECT_EQ(entries[1].length, 8u);

  struct damage {
    const char* what;
    size_t at;  // offset of the byte changed, or the size cut to
    int value;  // the new byte; -1 cuts the trace at `at`
  };
  const size_t state_at = 12, slow_at = 12 + 10 + 12;
  const damage cases[] = {
      {"empty", 0, -1},
      {"header cut", 11, -1},
      {"magic", 3, 'X'},
      {"version", 8, 2},
      {"header length below 12", 10, 11},
      {"header length past the end", 10, 0xF0},
      {"record header cut", slow_at + 4, -1},
      {"body cut", slow_at + 10 + 7, -1},
      {"body length past the end", slow_at + 6, 0x40},
      {"body length above the limit", slow_at + 8, 0x20},
      {"unknown kind", slow_at, 9},
      {"kind zero", state_at, 0},
      {"short state", state_at + 6, 11},
  };
  for (const damage& d : cases) {
    std::vector<uint8_t> t = small_trace();
    if (d.value < 0) t.resize(d.at);
    else t[d.at] = uint8_t(d.value);
    EXPECT_EQ(parse_copy(t, &entries), 0) << d.what;
  }
  // A state longer than this version's is read, the rest skipped.
  std::vector<uint8_t> longer = small_trace();
  longer[state_at + 6] = 14;
  longer.insert(longer.begin() + state_at + 10 + 12, {0xAA, 0xBB});
  EXPECT_EQ(parse_copy(longer, &entries), 1);
  EXPECT_EQ(trace_state_of(entries[0]).key_length, 16);
}

// Every cut of a real trace is either at a record boundary (accepted) or refused.
TEST(Trace, EveryCutOfARecordedTraceIsRefusedOrWhole) {
  std::string source = getenv("ORVIN_SOURCE_DIR") ? getenv("ORVIN_SOURCE_DIR") : ".";
  std::vector<uint8_t> bytes = file_bytes(source + "/tests/data/login_low.trace");
  std::vector<trace_entry> entries;
  ASSERT_EQ(trace_parse(bytes.data(), bytes.size(), &entries), 1);
  std::vector<size_t> boundaries = {TRACE_HEADER_SIZE};
  for (const trace_entry& e : entries) boundaries.push_back(size_t(e.bytes + e.length - bytes.data()));
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
    bool whole = std::find(boundaries.begin(), boundaries.end(), n) != boundaries.end();
    EXPECT_EQ(parse_copy(cut, &entries), whole ? 1 : 0) << "cut at " << n;
  }
}

TEST(Trace, RecordAndReplayOptions) {
  auto parse = [](std::vector<const char*> args) {
    args.insert(args.begin(), "orvin-rd");
    return parse_command_line(int(args.size()), const_cast<char**>(args.data()));
  };
  ASSERT_EQ(parse({"h:1", "--record", "t.trace"}), 1);
  EXPECT_EQ(command_line.record, "t.trace");
  ASSERT_EQ(parse({"--replay", "t.trace", "--replay-fast", "--headless"}), 1);
  EXPECT_EQ(command_line.replay, "t.trace");
  EXPECT_EQ(command_line.replay_fast, 1);
  const std::vector<std::vector<const char*>> refused = {
      {"--replay", "t", "h:1"}, {"--replay", "t", "--record", "u"}, {"--replay-fast"},
      {"--replay"}, {"--record"},
  };
  for (const auto& args : refused) EXPECT_EQ(parse(args), 0) << args[0] << " " << args.size();
  parse({});
}

}  // namespace
