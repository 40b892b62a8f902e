// SPDX-License-Identifier: Apache-2.0
// How a running session against the scripted server ends when the server's stream cannot
// be trusted, and what the user is told (headless message boxes print on standard error).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gfx/surface.h"
#include "rdp/session.h"
#include "tests/support/client_harness.h"
#include "tests/support/scripted_server.h"

namespace {

uint32_t pixel(int x, int y) { return back_buffer.row(y)[x] & 0x00FFFFFF; }

server_update red_palette() {
  byte_vector rgb(768, 0);
  rgb[0x21 * 3] = 0xFF;
  return {UPDATE_SLOW_PATH, 2, palette_update_body(rgb), 0};
}
server_update red_block(int x, int bad_mac = 0) {
  return {UPDATE_SLOW_PATH, 2, bitmap_update_body(x, 500, 8, 4, byte_vector(32, 0x21)), bad_mac};
}

TEST(EndReasons, AForgedOrReplayedPacketEndsTheSessionWithItsOwnMessage) {
  harness_setup();
  const struct {
    const char* what;
    server_update third;
    const char* box;
  } rows[] = {
      {"forged", red_block(16, 1), "Warning: The server's data failed its integrity check.\n"},
      {"replayed", {UPDATE_REPLAY, 2, {}, 0},
       "Warning: The server's data arrived a second time (a replayed packet); someone on the "
       "way may be interfering with the connection.\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    fill_rect(0, 0, 800, 600, 0);
    auto server = std::make_unique<scripted_server>();
    server->config.updates = {red_palette(), red_block(0), r.third, red_block(24)};
    ASSERT_TRUE(scripted_server_start(*server));
    testing::internal::CaptureStderr();
    harness_connect(server->port);
    bool ended = harness_run_until([&] { return server->disconnect_requests > 0; }, 30000);
    harness_run_for(100);
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended) << "server stage " << server->stage;
    EXPECT_EQ(pixel(0, 500), 0u) << "cleared when the session ended";
    EXPECT_EQ(session_active, 0);
    // The first-use line of the server's key comes first; the box is the last line.
    ASSERT_GE(told.size(), std::string(r.box).size()) << told;
    EXPECT_EQ(told.substr(told.size() - std::string(r.box).size()), r.box) << told;
    session_disconnect();
    scripted_server_stop(*server);
  }
}

}  // namespace
