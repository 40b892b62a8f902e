// SPDX-License-Identifier: Apache-2.0
// Slow-path and fast-path output interleaved, packets of growing sizes: the client reads each
// fast-path packet as fast-path output only, so it answers nothing but the server's own
// demand active and its desktop is the stream's picture, pixel by pixel.
#include <gtest/gtest.h>

#include "gfx/surface.h"
#include "rdp/session.h"
#include "rdp/share.h"
#include "tests/support/client_harness.h"
#include "tests/support/mixed_stream.h"
#include "tests/support/scripted_server.h"

namespace {

constexpr size_t STREAM_BYTES = 2u << 20;  // some 350 packets, sizes from 100 bytes to 12 KB

TEST(MixedStream, OnlyTheServersDemandActiveIsAnsweredAndThePictureIsExact) {
  harness_setup();
  mixed_stream m = make_mixed_stream(STREAM_BYTES);
  scripted_server server;
  server.config.encryption_method = 2;
  server.config.updates = m.updates;
  ASSERT_TRUE(scripted_server_start(server));
  harness_connect(server.port);
  ASSERT_TRUE(harness_run_until(
      [&] { return server.stage >= STAGE_UPDATES_SENT && mixed_stream_mark_drawn(); }, 60000));
  EXPECT_EQ(share_state.share_id, server.config.share_id);
  EXPECT_EQ(mixed_stream_mismatches(m), 0u);
  // What the client sent in answer to a misread demand active would reach the server now.
  harness_run_for(300);
  int confirm_actives = 0;
  for (const client_pdu& p : scripted_server_log(server)) confirm_actives += p.share_type == 3;
  EXPECT_EQ(confirm_actives, 1);
  EXPECT_TRUE(scripted_server_errors(server).empty());
  session_disconnect();
  harness_run_for(50);
  scripted_server_stop(server);
}

}  // namespace
