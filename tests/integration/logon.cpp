// SPDX-License-Identifier: Apache-2.0
// The client logs on to the scripted server, in this process, driven as the program drives
// it; the server checks every client PDU and the tests check what the client did with the
// server's.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "gfx/surface.h"
#include "net/net_worker.h"
#include "rdp/session.h"
#include "rdp/security.h"
#include "rdp/share.h"
#include "shell/session_owner.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/status_text.h"
#include "tests/support/client_harness.h"
#include "tests/support/scripted_server.h"
#include "tests/support/server_wire.h"

namespace {

// Palette entry 0x21 is pure red, 0x42 pure green: a drawn bitmap shows as one of them.
constexpr uint32_t RED = 0x000000FF, GREEN = 0x0000FF00;

server_update palette() {
  byte_vector rgb(768, 0);
  rgb[0x21 * 3] = 0xFF;
  rgb[0x42 * 3 + 1] = 0xFF;
  return {UPDATE_SLOW_PATH, 2, palette_update_body(rgb), 0};
}

// An 8 x 4 block of one colour index at (x, y).
byte_vector block(int x, int y, uint8_t index) {
  return bitmap_update_body(x, y, 8, 4, byte_vector(32, index));
}

server_update slow_block(int x, int y, uint8_t index, int bad_mac = 0) {
  return {UPDATE_SLOW_PATH, 2, block(x, y, index), bad_mac};
}

server_update fast_block(int kind, int x, int y, uint8_t index, int bad_mac = 0) {
  return {kind, 0, fastpath_update(1, block(x, y, index)), bad_mac};
}

uint32_t pixel(int x, int y) { return back_buffer.row(y)[x] & 0x00FFFFFF; }

bool running_with(scripted_server& s) {
  return s.stage == STAGE_UPDATES_SENT && conn_phase == 6;
}

class Logon : public ::testing::Test {
 protected:
  scripted_server server;
  void SetUp() override { harness_setup(); }
  void TearDown() override {
    session_disconnect();
    harness_run_for(50);
    scripted_server_stop(server);
  }
  void start() {
    ASSERT_TRUE(scripted_server_start(server));
    harness_connect(server.port);
  }
  // Runs until the updates are out and the client has drawn the pixel at (x, y) in the
  // colour of the last one (updates are taken in order, so the earlier ones are done too).
  void run_to_session(int x = -1, int y = -1, uint32_t colour = 0) {
    ASSERT_TRUE(harness_run_until(
        [&] { return running_with(server) && (x < 0 || pixel(x, y) == colour); }, 30000))
        << "server stage " << server.stage << ", client phase " << conn_phase;
    harness_run_for(50);
  }
  void expect_clean() {
    for (const std::string& e : scripted_server_errors(server)) ADD_FAILURE() << e;
    EXPECT_EQ(server.mac_failures, 0);
    EXPECT_EQ(server.disconnect_requests, 0);
  }
};

TEST_F(Logon, ReachesTheSessionAndDrawsWithKeysBothSidesAgreeOn) {
  struct row { uint32_t method; unsigned chunk; };
  // Whole writes, chunks that split every header, and one byte at a time.
  const row rows[] = {{1, 0}, {2, 0}, {2, 5}, {1, 1}};
  for (const row& r : rows) {
    SCOPED_TRACE("method " + std::to_string(r.method) + " chunk " + std::to_string(r.chunk));
    server.~scripted_server();
    new (&server) scripted_server();
    server.config.encryption_method = r.method;
    server.config.chunk_size = r.chunk;
    server.config.updates = {palette(), slow_block(16, 16, 0x21)};
    start();
    run_to_session(23, 19, RED);
    expect_clean();
    EXPECT_EQ(pixel(16, 16), RED);
    EXPECT_EQ(pixel(23, 19), RED);
    EXPECT_EQ(pixel(24, 16), 0u);
    int k = server.keys.key_length;
    EXPECT_EQ(security_state.key_length, k);
    EXPECT_EQ(hex(byte_vector(security_state.mac_key, security_state.mac_key + k)),
              hex(server.keys.mac_key));
    EXPECT_EQ(hex(byte_vector(security_state.encrypt_key, security_state.encrypt_key + k)),
              hex(server.keys.client_encrypt));
    EXPECT_EQ(hex(byte_vector(security_state.decrypt_key, security_state.decrypt_key + k)),
              hex(server.keys.client_decrypt));
    // The answer to the demand active carries one synchronize event, all fields 0.
    int inputs = 0;
    for (const client_pdu& p : scripted_server_log(server)) {
      if (p.data_type != 0x1C) continue;
      ++inputs;
      ASSERT_EQ(p.events.size(), 1u);
      EXPECT_EQ(p.events[0].message_type | p.events[0].flags | p.events[0].param1 |
                    p.events[0].param2, 0);
    }
    EXPECT_EQ(inputs, 1);
    TearDown();
    fill_rect(0, 0, 800, 600, 0);
  }
}

TEST_F(Logon, PhaseOneSwallowsAnotherTpduAndLicensingAnswersAChallenge) {
  server.config.wrong_tpdu_first = 1;
  server.config.licensing = LICENSING_CHALLENGE;
  server.config.updates = {palette(), slow_block(40, 40, 0x42)};
  start();
  run_to_session(40, 40, GREEN);
  expect_clean();
  EXPECT_EQ(server.stray_tpdus, 0);
  EXPECT_EQ(server.licence_response_ok, 1);
  EXPECT_EQ(server.licence_machine, "orvintest");
  EXPECT_EQ(pixel(40, 40), GREEN);
}

TEST_F(Logon, NonZeroConnectResultIsAnsweredWithADisconnectRequest) {
  server.config.connect_result = 1;
  start();
  ASSERT_TRUE(harness_run_until([this] { return server.disconnect_requests > 0; }, 10000));
  harness_run_for(100);
  EXPECT_EQ(conn_phase, 2);
  std::vector<client_pdu> log = scripted_server_log(server);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(hex(log.back().payload), "0300000b06800000000000");
  EXPECT_EQ(log.back().payload.size(), 11u);
}

// Plain updates where the server encrypts and broken signatures: tests/integration/trust.cpp.
TEST_F(Logon, SignedUpdatesAreDrawnOnBothPaths) {
  server.config.updates = {
      palette(),
      slow_block(8, 100, 0x21),                                  // slow path
      fast_block(UPDATE_FAST_PATH_ENCRYPTED, 24, 100, 0x42),     // encrypted fast path
      slow_block(40, 100, 0x42),                                 // the stream is still in step
  };
  start();
  run_to_session(40, 100, GREEN);
  expect_clean();
  EXPECT_EQ(pixel(8, 100), RED);
  EXPECT_EQ(pixel(24, 100), GREEN);
  EXPECT_EQ(pixel(40, 100), GREEN);
}

// 4100 packets each way: the 4097th is the first under the renewed key on both sides.
TEST_F(Logon, KeysAreRenewedAfter4096PacketsEachWay) {
  for (uint32_t method : {1u, 2u}) {
    SCOPED_TRACE(method);
    server.~scripted_server();
    new (&server) scripted_server();
    server.config.encryption_method = method;
    byte_vector sync = {1, 0, 0xEF, 0x03};
    server.config.updates.push_back(palette());
    for (int i = 0; i < 4100; ++i) server.config.updates.push_back({UPDATE_SLOW_PATH, 0x1F, sync, 0});
    server.config.updates.push_back(slow_block(200, 200, 0x21));
    start();
    run_to_session(200, 200, RED);
    int before = server.client_packets;
    for (int i = 0; i < 4100; ++i) {
      stream& s = data_pdu_begin(4);
      out_u16_le(s, 1);
      out_u16_le(s, 1002);
      out_finish(s);
      data_pdu_send(s, 0x1F);
    }
    ASSERT_TRUE(harness_run_until([&] { return server.client_packets >= before + 4100; }, 20000));
    expect_clean();
    TearDown();
    fill_rect(0, 0, 800, 600, 0);
  }
}

// With autorecon on, a loss in phase 4 shows two status lines and the next timer tick
// starts a new connection with an empty reassembly buffer, which logs on.
TEST_F(Logon, LossInPhaseFourReconnectsWithAnEmptyBuffer) {
  settings.autorecon = 1;
  server.config.close_at = STAGE_ATTACHED;
  server.config.connections = 2;
  server.config.updates = {palette(), slow_block(300, 300, 0x21)};
  int lines_at_retry = -1, boxes = headless_message_box_count();
  unsigned fill_before_retry = 0, fill_after_retry = 99;
  harness_before_main_timer = [&] {
    if (lines_at_retry >= 0 || !shell_state.connect_requested) return;
    lines_at_retry = status_line;
    fill_before_retry = reassembly_fill;
  };
  // The tick that saw the request has started the new connection when it returns.
  harness_after_main_timer = [&] {
    if (lines_at_retry >= 0 && fill_after_retry == 99 && net_state.active)
      fill_after_retry = reassembly_fill;
  };
  start();
  run_to_session(300, 300, RED);
  EXPECT_EQ(lines_at_retry, 3);  // lines 1 and 2 are drawn, the next is 3
  EXPECT_EQ(fill_before_retry, 6u);  // the lost connection's partial packet
  EXPECT_EQ(fill_after_retry, 0u);
  EXPECT_EQ(server.connections_served, 1);  // the second one is still open
  EXPECT_EQ(headless_message_box_count(), boxes);
  EXPECT_EQ(pixel(300, 300), RED);
  expect_clean();
}

// A loss report of an older connection does nothing; after the user's disconnect a loss
// report of the same connection shows nothing either.
TEST_F(Logon, StaleAndPostDisconnectLossReportsAreSilent) {
  server.config.updates = {palette()};
  start();
  run_to_session();
  int boxes = headless_message_box_count();
  int generation = net_state.generation;
  post_message(harness_window(), MSG_NET_EVENT, 1, lparam((generation + 255) % 256) << 8);
  harness_run_for(200);
  EXPECT_EQ(session_active, 1);
  EXPECT_EQ(net_state.active, 1);
  session_disconnect();
  post_message(harness_window(), MSG_NET_EVENT, 1, lparam(generation) << 8);
  harness_run_for(300);
  EXPECT_EQ(headless_message_box_count(), boxes);
  // The user's disconnect is announced before the socket closes: ultimatum, then request.
  ASSERT_TRUE(harness_run_until([this] { return server.disconnect_requests > 0; }, 10000));
  EXPECT_EQ(server.ultimatums, 1);
  EXPECT_EQ(server.disconnect_requests, 1);
  for (const std::string& e : scripted_server_errors(server)) ADD_FAILURE() << e;
}

// A server that closes every connection at once: with autorecon on the client comes back
// after 0.2 s, 0.4 s, 0.8 s and 1.6 s, never sooner (each gap also holds the server's own
// close), and without a message box.
TEST_F(Logon, ReconnectsToAServerThatClosesAtOnceBackOff) {
  settings.autorecon = 1;
  session_ends = {};  // no wait left from an earlier test
  server.config.close_at = STAGE_ACCEPTED;
  server.config.faulty_connections = 1000;
  server.config.connections = 5;
  int boxes = headless_message_box_count();
  start();
  auto accepted = [this] {
    std::lock_guard<std::mutex> g(server.lock);
    return server.accepted_ms;
  };
  ASSERT_TRUE(harness_run_until([&] { return accepted().size() >= 5; }, 60000))
      << accepted().size() << " connections";
  std::vector<int64_t> at = accepted();
  const int64_t waits[] = {200, 400, 800, 1600};
  for (size_t i = 0; i < std::size(waits); i++) {
    int64_t gap = at[i + 1] - at[i];
    EXPECT_GE(gap, waits[i]) << "gap " << i;
    EXPECT_LE(gap, waits[i] + 15000) << "gap " << i;
  }
  EXPECT_EQ(headless_message_box_count(), boxes);
  // File -> Disconnect ends the attempt or the wait, so no reconnect outlives the test.
  shell_state.disconnect_requested = 1;
  ASSERT_TRUE(harness_run_until([] { return !shell_state.disconnect_requested; }, 10000));
  EXPECT_EQ(shell_state.connect_requested, 0);
  settings.autorecon = 0;
}

}  // namespace
