// SPDX-License-Identifier: Apache-2.0
// The session core on its own: this program links rdp, gfx, net, crypto and platform and
// nothing of the shell. An owner of its own fills the session's events and options, and
// the first steps of the connection sequence run on bytes it hands in.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gfx/surface.h"
#include "net/net_worker.h"
#include "rdp/x224.h"
#include "rdp/session.h"

namespace {

std::vector<std::u16string> told;
void record_status(const char16_t* text) { told.push_back(text); }

using bytes = std::vector<uint8_t>;

const bytes CONNECTION_REQUEST_HEAD = {0x03, 0x00, 0x00, 0x22, 0x1D, 0xE0, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 'C',  'o',  'o',  'k',  'i',  'e',  ':'};
const bytes CONNECTION_CONFIRM = {0x03, 0x00, 0x00, 0x0B, 0x06, 0xD0, 0x00, 0x00, 0x12, 0x34, 0x00};

TEST(session_core, RunsForAnOwnerOfItsOwnWithoutTheShell) {
  told.clear();
  create_surfaces();
  owner_events = {};
  owner_events.status = record_status;
  session_opts = {};
  session_opts.user = u"core";
  connection_reset();
  // A connected socket in place of the worker's (no worker runs: the output stays queued).
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  net_state.socket = pair[0];
  net_state.active = 1;
  net_state.generation = 5;

  on_net_connected(nullptr, MSG_NET_CONNECTED, 0, lparam{5} << 8);
  bytes sent = net_output_take();
  ASSERT_GE(sent.size(), CONNECTION_REQUEST_HEAD.size());
  EXPECT_EQ(bytes(sent.begin(), sent.begin() + CONNECTION_REQUEST_HEAD.size()), CONNECTION_REQUEST_HEAD);
  EXPECT_EQ(conn_phase, PHASE_X224_CONFIRM);

  net_state.buffer_free = 0;
  reassembly_append(CONNECTION_CONFIRM.data(), CONNECTION_CONFIRM.size());
  sent = net_output_take();
  ASSERT_GE(sent.size(), 9u);
  EXPECT_EQ((bytes{sent[0], sent[7], sent[8]}), (bytes{0x03, 0x7F, 0x65})) << "MCS connect-initial";
  EXPECT_EQ(conn_phase, PHASE_CONNECT_RESPONSE);
  EXPECT_EQ(told, (std::vector<std::u16string>{u"TCP session established", u"Connected to Server"}));

  net_state.socket = -1;
  net_state.active = 0;
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
