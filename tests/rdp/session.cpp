// SPDX-License-Identifier: Apache-2.0
// The session driver fed with hand-written server bytes, chunk by chunk, with what it sends
// captured through a socket pair standing in for the TCP connection.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gfx/surface.h"
#include "net/net_worker.h"
#include "rdp/session.h"
#include "wire/stream.h"
#include "rdp/mcs.h"
#include "rdp/security.h"
#include "rdp/share.h"
#include "shell/session_owner.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/status_text.h"
#include "shell/timer.h"
#include "tests/support/fixture_bytes.h"

namespace {


// The session's clock, moved by the tests.
int64_t fake_now = 0;
int64_t fake_clock() { return fake_now; }

const bytes CONNECTION_CONFIRM = {0x03, 0x00, 0x00, 0x0B, 0x06, 0xD0, 0x00, 0x00, 0x12, 0x34, 0x00};
const bytes DISCONNECT_REQUEST = {0x03, 0x00, 0x00, 0x0B, 0x06, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00};
// The MCS disconnect provider ultimatum (user requested) in an X.224 data TPDU, and the
// disconnect request behind it: the goodbye once the MCS domain is erected.
const bytes GOODBYE = {0x03, 0x00, 0x00, 0x09, 0x02, 0xF0, 0x80, 0x21, 0x80,
                       0x03, 0x00, 0x00, 0x0B, 0x06, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00};

// An MCS connect-response whose result is 1 (rejected), with plain domain parameters.
const bytes REFUSED_CONNECT_RESPONSE = {
    0x03, 0x00, 0x00, 0x2E, 0x02, 0xF0, 0x80,                    // TPKT, X.224 data
    0x7F, 0x66, 0x24,                                            // connect-response
    0x0A, 0x01, 0x01,                                            // result 1
    0x02, 0x01, 0x00,                                            // called connect id
    0x30, 0x1A, 0x02, 0x01, 0x22, 0x02, 0x01, 0x03, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01,
    0x02, 0x01, 0x00, 0x02, 0x01, 0x01, 0x02, 0x03, 0x00, 0xFF, 0xF8, 0x02, 0x01, 0x02,
    0x04, 0x00};                                                 // empty user data

struct session_test : testing::Test {
  int peer = -1;

  // A connection request of a fresh generation (no worker runs in this program), then the
  // socket pair in place of the TCP connection, connected, in the given phase.
  void open_session(int phase) {
    net_state.active = 0;
    start_connection("127.0.0.1:1");
    net_output_take();  // nothing left over from the test before
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    fcntl(pair[1], F_SETFL, O_NONBLOCK);
    peer = pair[1];
    net_state.socket = pair[0];
    net_state.connected = 1;
    session_active = 1;
    conn_phase = phase;
    status_line = 1;
  }

  bytes sent() {
    bytes all;
    uint8_t chunk[4096];
    ssize_t n;
    while ((n = recv(peer, chunk, sizeof chunk, 0)) > 0) all.insert(all.end(), chunk, chunk + n);
    bytes queued = net_output_take();  // no worker drains the queue in this program
    all.insert(all.end(), queued.begin(), queued.end());
    return all;
  }

  void feed(const bytes& b) {
    net_state.buffer_free = 0;
    reassembly_append(b.data(), b.size());
  }

  lparam current() { return static_cast<lparam>(net_state.generation.load()) << 8; }

  void SetUp() override {
    create_surfaces();
    install_session_events();
    settings.autorecon = 0;
    shell_state = {};
    session_ends = {};
    session_opts = {};
    share_state = {};
    fake_now = 100000;
    owner_events.now_ms = fake_clock;
  }

  void TearDown() override {
    if (net_state.socket > 0) close(net_state.socket);
    net_state.socket = -1;
    if (peer >= 0) close(peer);
    peer = -1;
  }
};

// Nothing of one connection reaches the next; only what outlives connections by design stays.
TEST_F(session_test, ANewConnectionStartsFromAFreshRecord) {
  const int ran_before = session_reached_running;
  conn_phase = PHASE_RUNNING;
  connection.logon_screen_told = 1;
  connection.asking_owner = 1;
  colour_depth = 16;
  mcs_user_id = 9;
  security_state.ready = 1;
  security_state.key_length = 16;
  security_state.receive_broken = 1;
  licensing_state.active = 1;
  share_state.share_id = 0x1234;
  session_reached_running = 1;
  connection_reset();
  EXPECT_EQ(conn_phase, PHASE_NONE);
  EXPECT_EQ(session_logon_sent(), 0);
  EXPECT_EQ(connection.logon_screen_told, 0);
  EXPECT_EQ(connection.asking_owner, 0);
  EXPECT_EQ(colour_depth, 16);  // a later connection announces the depth last received
  EXPECT_EQ(mcs_user_id, 0);
  EXPECT_EQ(security_ready(), 0);
  EXPECT_EQ(session_key_length(), 0);
  EXPECT_EQ(security_state.receive_broken, 0);
  EXPECT_EQ(licensing_state.active, 0);
  EXPECT_EQ(share_state.share_id, 0u);
  EXPECT_EQ(session_ever_ran(), 1);  // the exit status speaks of the whole run
  session_reached_running = ran_before;
  colour_depth = 8;
}

// A chosen depth is what a connection offers (core data and the depth the demand active is
// held to); the default offers the run's depth, which a bitmap update may have replaced.
TEST_F(session_test, AChosenDepthIsWhatTheConnectionOffers) {
  const size_t post_beta2 = 23 + 132, high = 23 + 140;
  struct {
    int chosen;
    int32_t run_depth;  // colour_depth before the connection
    const char* fields;  // post-beta-2 depth, product id, serial, high colour depth, supported
    int32_t offered;
  } cases[] = {
      {8, 8, "01ca" "0100" "00000000" "0800" "0700", 8},
      {8, 16, "03ca" "0100" "00000000" "1000" "0700", 16},
      {24, 8, "04ca" "0100" "00000000" "1800" "0700", 24},
      {15, 16, "02ca" "0100" "00000000" "0f00" "0700", 15},
      {16, 24, "03ca" "0100" "00000000" "1000" "0700", 16},
  };
  for (auto& c : cases) {
    net_state.active = 0;
    colour_depth = c.run_depth;
    session_opts.depth = c.chosen;
    ASSERT_EQ(session_connect("127.0.0.1:1"), 1);
    bytes g(gcc_stream.data, gcc_stream.end);
    ASSERT_EQ(g.size(), 259u);
    EXPECT_EQ(bytes(g.begin() + post_beta2, g.begin() + high + 4), hex(c.fields)) << c.chosen;
    EXPECT_EQ(connection.offered_depth, c.offered) << c.chosen;
    EXPECT_EQ(colour_depth, c.offered);
    net_close();
  }
  colour_depth = 8;
}

TEST_F(session_test, TcpConnectSendsTheConnectionRequestOnlyForTheCurrentGeneration) {
  open_session(0);
  session_active = 0;
  on_net_connected(nullptr, MSG_NET_CONNECTED, 0, current() - 256);
  EXPECT_EQ(conn_phase, 0);
  EXPECT_TRUE(sent().empty());

  on_net_connected(nullptr, MSG_NET_CONNECTED, 0, current());
  EXPECT_EQ(conn_phase, 1);
  EXPECT_EQ(session_active, 1);
  EXPECT_EQ(status_line, 2);
  std::string cookie = "Cookie: mstshash=palm\r\n";
  bytes request = {0x03, 0x00, 0x00, 0x22, 0x1D, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00};
  request.insert(request.end(), cookie.begin(), cookie.end());
  EXPECT_EQ(sent(), request);
}

TEST_F(session_test, ConnectionConfirmSplitOverTwoChunksStartsPhaseTwo) {
  open_session(1);
  feed(bytes(CONNECTION_CONFIRM.begin(), CONNECTION_CONFIRM.begin() + 5));
  EXPECT_EQ(conn_phase, 1);
  EXPECT_EQ(reassembly_fill, 5u);
  EXPECT_EQ(net_state.buffer_free, 1) << "the chunk was taken";
  EXPECT_TRUE(sent().empty());

  feed(bytes(CONNECTION_CONFIRM.begin() + 5, CONNECTION_CONFIRM.end()));
  EXPECT_EQ(conn_phase, 2);
  EXPECT_EQ(reassembly_fill, 0u);
  EXPECT_EQ(status_line, 2) << "Connected to Server";
  bytes out = sent();
  ASSERT_GT(out.size(), 9u);
  EXPECT_EQ((out[2] << 8 | out[3]), static_cast<int>(out.size()));
  EXPECT_EQ(out[7], 0x7F) << "MCS connect-initial";
  EXPECT_EQ(out[8], 0x65);
}

TEST_F(session_test, OtherTpdusInPhaseOneAreSwallowedWithoutReply) {
  const bytes others[] = {
      DISCONNECT_REQUEST,
      {0x03, 0x00, 0x00, 0x07, 0x02, 0xF0, 0x80},  // a data TPDU
  };
  for (const bytes& b : others) {
    open_session(1);
    feed(b);
    EXPECT_EQ(conn_phase, 1);
    EXPECT_EQ(reassembly_fill, 0u);
    EXPECT_TRUE(sent().empty());
    TearDown();
  }
}

TEST_F(session_test, PacketsJoinedInOneChunkAreAllTaken) {
  open_session(1);
  bytes chunk = {0x03, 0x00, 0x00, 0x07, 0x02, 0xF0, 0x80};  // a stray data TPDU, swallowed
  chunk.insert(chunk.end(), CONNECTION_CONFIRM.begin(), CONNECTION_CONFIRM.end());
  feed(chunk);
  EXPECT_EQ(conn_phase, 2) << "the confirm behind the stray TPDU was taken too";
  EXPECT_EQ(reassembly_fill, 0u);
  bytes out = sent();
  ASSERT_GT(out.size(), 8u);
  EXPECT_EQ(out[7], 0x7F) << "MCS connect-initial";
  TearDown();

  open_session(3);  // attach confirm and the user channel's join confirm back to back
  feed({0x03, 0x00, 0x00, 0x0B, 0x02, 0xF0, 0x80, 0x2E, 0x00, 0x00, 0x06,
        0x03, 0x00, 0x00, 0x0F, 0x02, 0xF0, 0x80, 0x3E, 0x00, 0x00, 0x06, 0x03, 0xEF, 0x03, 0xEF});
  EXPECT_EQ(conn_phase, 5);
  EXPECT_EQ(reassembly_fill, 0u);
}

TEST_F(session_test, RefusedConnectResponseIsAnsweredWithTheDisconnectRequestOnceWhole) {
  open_session(2);
  const bytes& r = REFUSED_CONNECT_RESPONSE;
  feed(bytes(r.begin(), r.begin() + 10));
  feed(bytes(r.begin() + 10, r.begin() + 30));
  EXPECT_TRUE(sent().empty()) << "nothing for a partial packet";
  feed(bytes(r.begin() + 30, r.end()));
  EXPECT_EQ(sent(), DISCONNECT_REQUEST);
  EXPECT_EQ(conn_phase, 2);
  EXPECT_EQ(reassembly_fill, 0u);
}

TEST_F(session_test, ConnectResponseWithoutSecurityDataEndsTheConnectionWithoutRetry) {
  open_session(2);
  settings.autorecon = 1;
  bytes response = {0x03, 0x00, 0x00, 0x44, 0x02, 0xF0, 0x80, 0x7F, 0x66, 0x3A,
                    0x0A, 0x01, 0x00, 0x02, 0x01, 0x00};
  const bytes& refused = REFUSED_CONNECT_RESPONSE;
  response.insert(response.end(), refused.begin() + 16, refused.end() - 2);  // domain parameters
  response.insert(response.end(), {0x04, 0x16});  // a conference-create response with no blocks
  response.insert(response.end(), 22, 0x00);
  ASSERT_EQ(response.size(), 0x44u);
  testing::internal::CaptureStderr();
  feed(response);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "orvin-rd: Warning: " + wide_to_utf8(security_failure_text()) + "\n");
  EXPECT_EQ(sent(), DISCONNECT_REQUEST);
  EXPECT_EQ(net_state.socket, -1);
  EXPECT_EQ(net_state.active, 0);
  EXPECT_EQ(session_active, 0);
  EXPECT_EQ(shell_state.connect_requested, 0);
  EXPECT_EQ(status_line, 1);
  EXPECT_EQ(conn_phase, 2);
}

TEST_F(session_test, AttachConfirmJoinsTheUserChannelThenTheIoChannel) {
  open_session(3);
  feed({0x03, 0x00, 0x00, 0x0B, 0x02, 0xF0, 0x80, 0x2E, 0x00, 0x00, 0x06});  // user 6
  EXPECT_EQ(conn_phase, 4);
  EXPECT_EQ(sent(), (bytes{0x03, 0x00, 0x00, 0x0C, 0x02, 0xF0, 0x80, 0x38, 0x00, 0x06, 0x03, 0xEF}));

  feed({0x03, 0x00, 0x00, 0x0F, 0x02, 0xF0, 0x80, 0x3E, 0x00, 0x00, 0x06, 0x03, 0xEF, 0x03, 0xEF});
  EXPECT_EQ(conn_phase, 5);
  EXPECT_EQ(sent(), (bytes{0x03, 0x00, 0x00, 0x0C, 0x02, 0xF0, 0x80, 0x38, 0x00, 0x06, 0x03, 0xEB}));
}

TEST_F(session_test, WrongPduInPhasesThreeAndFourIsAnsweredAndThePhaseKept) {
  struct { int phase; bytes packet; } cases[] = {
      {3, {0x03, 0x00, 0x00, 0x0B, 0x02, 0xF0, 0x80, 0x2E, 0x01, 0x00, 0x06}},  // result 1
      {3, {0x03, 0x00, 0x00, 0x0B, 0x02, 0xF0, 0x80, 0x3E, 0x00, 0x00, 0x06}},  // join confirm
      {4, {0x03, 0x00, 0x00, 0x0E, 0x02, 0xF0, 0x80, 0x3E, 0x00, 0x00, 0x06, 0x03, 0xEF, 0x03}},  // short
      {4, DISCONNECT_REQUEST},  // not a data TPDU
  };
  for (auto& c : cases) {
    open_session(c.phase);
    feed(c.packet);
    EXPECT_EQ(conn_phase, c.phase);
    EXPECT_EQ(sent(), DISCONNECT_REQUEST) << "phase " << c.phase;
    TearDown();
  }
}

TEST_F(session_test, UnframeableStreamSendsTheDisconnectRequestAndReportsTheLoss) {
  open_session(1);
  feed({0x01, 0x02, 0x03, 0x04, 0x05});  // low bits 01: neither TPKT nor fast path
  EXPECT_EQ(sent(), DISCONNECT_REQUEST);
  EXPECT_EQ(net_state.socket, -1);
  EXPECT_EQ(net_state.failed, 1);
}

TEST_F(session_test, WaitCursorTicksAreRenewedByEveryChunk) {
  open_session(1);
  shell_state.wait_cursor_on = 1;
  shell_state.wait_cursor_ticks = 0;
  feed({0x03});
  EXPECT_EQ(shell_state.wait_cursor_ticks, 2);
}

TEST_F(session_test, LossesShowTheRightBoxOrReconnect) {
  struct {
    int session, autorecon;
    const char* box;
    int status_lines, reconnect;
  } cases[] = {
      {0, 1, "orvin-rd: Warning: Could not create a connection\n", 0, 0},
      {1, 0, "orvin-rd: Warning: Server has closed the session\n", 0, 0},
      {1, 1, "", 2, 1},
  };
  for (auto& c : cases) {
    open_session(4);
    session_active = c.session;
    settings.autorecon = c.autorecon;
    shell_state.connect_requested = shell_state.connect_check_due = 0;
    status_line = 7;
    testing::internal::CaptureStderr();
    on_net_event(nullptr, MSG_NET_EVENT, 1, current());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.box);
    EXPECT_EQ(status_line, 1 + c.status_lines);
    EXPECT_EQ(shell_state.connect_requested, c.reconnect);
    EXPECT_EQ(shell_state.connect_check_due, c.reconnect);
    EXPECT_EQ(net_state.active, 0);
    EXPECT_EQ(net_state.socket, -1) << "closed";
    EXPECT_EQ(session_active, 0);
    EXPECT_EQ(connecting, 0);
    EXPECT_EQ(shell_state.modal_open, 0);
    TearDown();
  }
}

// A running session that ends for a reason of its own is told by that reason, not as a
// server that closed it: a forged packet, a packet sent again, a server that stopped
// reading. With auto reconnect the reason goes to the status lines and a new session follows.
TEST_F(session_test, LossesWithAReasonAreToldByIt) {
  // The session's own checks, as a received packet meets them.
  auto forged = [] {
    uint8_t signature[8] = {1, 2, 3, 4, 5, 6, 7, 8}, body[1] = {9};
    secure_open(signature, body, 1);
  };
  auto replayed = [] {
    uint8_t signature[8], body[1] = {9};
    mac_signature(security_state.mac_key, 16, body, 1, signature);
    secure_open(signature, body, 1);  // taken
    body[0] = 10;
    secure_open(signature, body, 1);  // the same signature once more
  };
  auto stalled = [] { net_state.failure_reason = NET_FAILURE_SEND_STALLED; };
  const struct {
    const char* what;
    void (*cause)();
    int autorecon;
    const char* box;
  } cases[] = {
      {"forged", forged, 0, "orvin-rd: Warning: The server's data failed its integrity check.\n"},
      {"replayed", replayed, 0,
       "orvin-rd: Warning: The server's data arrived a second time (a replayed packet); someone on the way "
       "may be interfering with the connection.\n"},
      {"stalled", stalled, 0,
       "orvin-rd: Warning: The server stopped taking what this program sends (nothing for 5 seconds); the "
       "connection was ended.\n"},
      {"forged, auto reconnect", forged, 1, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    open_session(PHASE_RUNNING);
    security_clear();
    security_state.ready = 1;
    security_state.key_length = 16;
    security_state.opened_ahead = 1;  // the bodies are taken as opened already
    settings.autorecon = c.autorecon;
    c.cause();
    testing::internal::CaptureStderr();
    on_net_event(nullptr, MSG_NET_EVENT, 1, current());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.box);
    EXPECT_EQ(shell_state.connect_requested, c.autorecon);
    security_clear();
    TearDown();
  }
}

TEST_F(session_test, ReconnectAfterALossInPhaseFourStartsWithAnEmptyBuffer) {
  open_session(4);
  settings.autorecon = 1;
  settings.host = u"127.0.0.1:2";
  feed({0x03, 0x00, 0x00, 0x20, 0x02});  // part of a packet stays behind
  ASSERT_EQ(reassembly_fill, 5u);
  int old_generation = net_state.generation;
  on_net_event(nullptr, MSG_NET_EVENT, 1, current());
  ASSERT_EQ(net_state.active, 0);

  fake_now += RECONNECT_FIRST_MS - 1;
  on_timer(nullptr, WM_TIMER, MAIN_TIMER_ID, 0);
  EXPECT_EQ(net_state.active, 0) << "the first reconnect waits 0.2 s";
  fake_now += 1;
  on_timer(nullptr, WM_TIMER, MAIN_TIMER_ID, 0);
  EXPECT_EQ(net_state.active, 1);
  EXPECT_EQ(net_state.command, NET_CONNECT_COMMAND);
  EXPECT_EQ(net_state.port, 2);
  EXPECT_NE(net_state.generation, old_generation);
  EXPECT_EQ(reassembly_fill, 0u);
  EXPECT_EQ(connecting, 1);
  net_state.socket = -1;
}

TEST_F(session_test, StaleAndAfterDisconnectReportsStaySilent) {
  open_session(4);
  testing::internal::CaptureStderr();
  on_net_event(nullptr, MSG_NET_EVENT, 1, current() + 256);  // another generation
  EXPECT_EQ(net_state.active, 1);
  EXPECT_EQ(session_active, 1);

  net_state.buffer_free = 0;
  session_disconnect();  // the user's Disconnect
  on_net_event(nullptr, MSG_NET_EVENT, 1, current());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(net_state.buffer_free, 1);
}

// Each phase waits connect_timeout_s; then the attempt ends with the phase in words, the
// server hears what the phase allows, and no new attempt follows (auto reconnect or not).
TEST_F(session_test, ASilentPhaseEndsTheAttemptNamingThePhase) {
  const bytes& goodbye = GOODBYE;
  struct { int phase; const char* reason; bytes told; } cases[] = {
      {0, "No answer from the server while opening the connection (TCP)", {}},
      {1, "No answer from the server while opening the session (X.224 connect)", {}},
      {2, "No answer from the server while negotiating the session (MCS connect)",
       DISCONNECT_REQUEST},
      {3, "No answer from the server while joining the session (MCS attach user)", goodbye},
      {4, "No answer from the server while joining the session (MCS user channel)", goodbye},
      {5, "No answer from the server while joining the session (MCS I/O channel)", goodbye},
      {6, "No answer from the server while logging on (licensing and capabilities)", goodbye},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.phase);
    open_session(c.phase);
    session_active = c.phase > 0;  // phase 0: the TCP connect is pending
    connecting = 1;
    settings.autorecon = 1;
    session_opts.connect_timeout_s = 3;
    connection.phase_started_ms = fake_now;
    fake_now += 2999;
    EXPECT_EQ(session_check_timeout(), 0);
    fake_now += 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(session_check_timeout(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("orvin-rd: Warning: Could not create a connection\norvin-rd: ") +
                  c.reason + "\n");
    EXPECT_EQ(sent(), c.told);
    EXPECT_EQ(net_state.active, 0);
    EXPECT_EQ(session_active, 0);
    EXPECT_EQ(connecting, 0);
    EXPECT_EQ(shell_state.connect_check_due, 0);
    fake_now += 60000;
    EXPECT_EQ(session_check_timeout(), 0) << "once";
    TearDown();
  }
}

TEST_F(session_test, ThePhaseClockRestartsWithEachPhaseAndStopsAtTheDemandActive) {
  open_session(1);
  connecting = 1;
  session_opts.connect_timeout_s = 3;
  connection.phase_started_ms = fake_now;
  fake_now += 2500;
  feed(CONNECTION_CONFIRM);
  ASSERT_EQ(conn_phase, 2);
  EXPECT_EQ(connection.phase_started_ms, fake_now);
  fake_now += 2500;
  EXPECT_EQ(session_check_timeout(), 0) << "phase 2 has waited 2.5 s only";
  TearDown();

  open_session(6);
  connecting = 1;
  share_state.share_id = 0x000103EA;  // the demand active came: the session runs
  connection.phase_started_ms = fake_now;
  fake_now += 3600 * 1000;
  EXPECT_EQ(session_check_timeout(), 0);
  EXPECT_EQ(net_state.active, 1);
  TearDown();

  open_session(2);
  connecting = 1;
  session_opts.connect_timeout_s = 0;  // no usable setting: 30 s
  connection.phase_started_ms = fake_now;
  fake_now += 29999;
  EXPECT_EQ(session_check_timeout(), 0);
  fake_now += 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(session_check_timeout(), 1);
  testing::internal::GetCapturedStderr();
}

// The worker may fail between posting its connect report and the UI taking it: the report
// still counts, so the failure behind it is told as a closed session, as it would be had
// the report been taken first.
TEST_F(session_test, AConnectReportBehindAFailureIsToldAsTheLossOfAReachedServer) {
  for (int failed_first : {0, 1}) {
    SCOPED_TRACE(failed_first);
    open_session(0);
    session_active = 0;
    net_state.connected = 0;
    if (failed_first) net_state.failed = 1;
    on_net_connected(nullptr, MSG_NET_CONNECTED, 0, current());
    EXPECT_EQ(conn_phase, failed_first ? 0 : 1);
    testing::internal::CaptureStderr();
    on_net_event(nullptr, MSG_NET_EVENT, 1, current());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "orvin-rd: Warning: Server has closed the session\n");
    EXPECT_EQ(net_state.active, 0);
    EXPECT_EQ(session_active, 0);
    TearDown();
  }
}

// File -> Disconnect while the TCP connect is pending and in phases 1 to 5: the attempt ends,
// the server hears what the phase allows, and the worker's late reports and the phase
// time-out show nothing afterwards.
TEST_F(session_test, DisconnectEndsAPendingAttemptInEveryPhaseWithNoLaterMessage) {
  const bytes& goodbye = GOODBYE;
  struct { int phase; bytes told; } cases[] = {
      {0, {}}, {1, {}}, {2, DISCONNECT_REQUEST}, {3, goodbye}, {4, goodbye}, {5, goodbye},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.phase);
    if (c.phase == 0) {
      net_state.active = 0;
      ASSERT_EQ(session_connect("127.0.0.1:1"), 1);  // no worker here: the connect stays pending
      peer = -1;
    } else {
      open_session(c.phase);
      connecting = 1;
    }
    settings.autorecon = 1;
    connection.phase_started_ms = fake_now;
    int boxes = headless_message_box_count();
    testing::internal::CaptureStderr();
    shell_state.disconnect_requested = 1;
    on_timer(nullptr, WM_TIMER, MAIN_TIMER_ID, 0);
    EXPECT_EQ(net_state.active, 0);
    EXPECT_EQ(connecting, 0);
    EXPECT_EQ(session_active, 0);
    if (peer >= 0) {
      EXPECT_EQ(sent(), c.told);
    }
    // What the worker may still post for this connection, then a long wait.
    on_net_connected(nullptr, MSG_NET_CONNECTED, 0, current());
    on_net_event(nullptr, MSG_NET_EVENT, 0, current());
    on_net_event(nullptr, MSG_NET_EVENT, 1, current());
    fake_now += 120000;
    on_timer(nullptr, WM_TIMER, MAIN_TIMER_ID, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(headless_message_box_count(), boxes);
    EXPECT_EQ(net_state.active, 0);
    EXPECT_EQ(session_active, 0);
    EXPECT_EQ(conn_phase, c.phase) << "no phase ran after the disconnect";
    EXPECT_EQ(shell_state.connect_requested, 0);
    TearDown();
  }
}

}  // namespace
