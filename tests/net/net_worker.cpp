// SPDX-License-Identifier: Apache-2.0
// The network worker against real loopback sockets, its reports read from the message loop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/net_worker.h"
#include "rdp/x224.h"
#include "rdp/session.h"
#include "platform/backend.h"
#include "shell/session_owner.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "tests/support/quiet_listener.h"

namespace {

// One network message as the window got it. The connection's generation sits in l above the low
// byte, so a report of connection 27 has l = 27 << 8 = 6912, and l >> 8 gives 27 back.
struct report {
  uint32_t message;
  wparam w;
  lparam l;
};

std::vector<report> reports;
std::function<bool()> done;
int64_t deadline_ms = 0;

// A report is stored before done() is asked, so a condition that counts reports already sees the
// newest one. The timer message is there so that the deadline is noticed even when the worker
// reports nothing.
lresult recording_procedure(window_handle, uint32_t message, wparam w, lparam l) {
  if (message == MSG_NET_EVENT || message == MSG_NET_CONNECTED) reports.push_back({message, w, l});
  if ((message == WM_TIMER || message == MSG_NET_EVENT || message == MSG_NET_CONNECTED) &&
      (done() || platform_monotonic_ms() >= deadline_ms))
    post_quit_message(0);
  return 0;
}

// Runs the message loop until the condition holds or ms have passed.
bool pump_until(std::function<bool()> condition, int ms) {
  // The condition goes through a global because the window procedure has no other way to reach it.
  // It is asked again after the loop, so the result tells whether it holds now, not why the loop
  // ended; a condition that is always false makes a plain wait of ms.
  done = condition;
  deadline_ms = platform_monotonic_ms() + ms;
  set_timer(shell_state.main_window, 7, 10);
  run_message_loop();
  kill_timer(shell_state.main_window, 7);
  return condition();
}

// For MSG_NET_EVENT, w is 0 for a received chunk and 1 for a connection that was lost or refused.
size_t count(uint32_t message, wparam w) {
  size_t n = 0;
  for (const report& r : reports) n += r.message == message && r.w == w;
  return n;
}

bool has(uint32_t message, wparam w) { return count(message, w) > 0; }

// A report of the connection now open: one of an earlier test's connection may still come
// in late on a loaded machine.
bool has_current(uint32_t message, wparam w) {
  for (const report& r : reports)
    if (r.message == message && r.w == w && (r.l >> 8) == net_state.generation) return true;
  return false;
}

// Binding to port 0, left by the zeroed address, lets the system pick a free port, which
// getsockname then reads back. The backlog lets a connection complete before the test calls
// accept. The caller closes the descriptor.
int listener(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 4);
  socklen_t size = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  *port = ntohs(a.sin_port);
  return fd;
}

// The port was free a moment ago and nobody listens on it any more, so a connection to it is
// refused at once.
int closed_port() {
  int port;
  close(listener(&port));
  return port;
}

void send_text(int fd, const char* text) { ASSERT_GT(send(fd, text, std::strlen(text), 0), 0); }

// Good only between a chunk's report and take_chunk(): while buffer_free is 0 the worker leaves
// the buffer alone.
std::string chunk() {
  return std::string(reinterpret_cast<const char*>(net_state.rx_buffer), net_state.rx_length);
}

// Gives the UI thread's answer to a chunk: taken, worker woken.
void take_chunk() {
  // The flag is set before the wake, so the worker finds the buffer free when it looks.
  net_state.buffer_free = 1;
  net_wake_worker();
}

// The worker reads the fill for its flow check while the test changes it.
void set_fill(unsigned n) { std::atomic_ref<unsigned>(reassembly_fill).store(n); }

struct net_worker_test : testing::Test {
  static void SetUpTestSuite() {
    static const window_class cls{"NetWorkerTest", 0, recording_procedure};
    register_class(cls);
    shell_state.main_window = create_window("NetWorkerTest", "", nullptr, 0, 0, 0, 0, 0);
    net_start_worker();
    net_set_owner(shell_state.main_window);
    install_session_events();
  }
  void SetUp() override { reports.clear(); }
  void TearDown() override {
    net_close();
    set_fill(0);
    connected_before = true;
  }
  // Every test here connects: after the first, the numbers go on from where it left them.
  static inline bool connected_before = false;
};

// The program's first connection is number 27 (checked when this test runs first).
TEST_F(net_worker_test, ChunksCrossOneAtATimeAndOnlyAsMuchAsTheReassemblyBufferTakes) {
  int port;
  int server = listener(&port);
  ASSERT_EQ(net_request_connect("127.0.0.1", port), 1);
  const int generation = net_state.generation;
  if (!connected_before) {
    EXPECT_EQ(generation, 27);
  }
  EXPECT_EQ(net_request_connect("127.0.0.1", port + 1), 0) << "refused while active";
  EXPECT_EQ(net_state.port, port);
  ASSERT_TRUE(pump_until([] { return has(MSG_NET_CONNECTED, 0); }, 5000));
  EXPECT_EQ(reports[0].l, generation << 8);
  int peer = accept(server, nullptr, nullptr);
  uint64_t before = bytes_received;

  send_text(peer, "hello");
  ASSERT_TRUE(pump_until([] { return has(MSG_NET_EVENT, 0); }, 5000));
  EXPECT_EQ(chunk(), "hello");
  EXPECT_EQ(net_state.buffer_free, 0);
  EXPECT_EQ(bytes_received - before, 5u);

  send_text(peer, "world");
  EXPECT_FALSE(pump_until([] { return count(MSG_NET_EVENT, 0) > 1; }, 400))
      << "no receive before the chunk is taken";
  EXPECT_EQ(chunk(), "hello");
  take_chunk();
  ASSERT_TRUE(pump_until([] { return count(MSG_NET_EVENT, 0) == 2; }, 5000));
  EXPECT_EQ(chunk(), "world");

  set_fill(REASSEMBLY_SIZE);  // no room at all
  take_chunk();
  send_text(peer, "again");
  EXPECT_FALSE(pump_until([] { return count(MSG_NET_EVENT, 0) > 2; }, 400));
  set_fill(REASSEMBLY_SIZE - 3);  // room for part of what waits: that much is read
  net_wake_worker();
  ASSERT_TRUE(pump_until([] { return count(MSG_NET_EVENT, 0) == 3; }, 5000));
  EXPECT_EQ(chunk(), "aga");
  set_fill(0);
  take_chunk();
  ASSERT_TRUE(pump_until([] { return count(MSG_NET_EVENT, 0) == 4; }, 5000));
  EXPECT_EQ(chunk(), "in");

  take_chunk();
  close(peer);  // the server ends the connection: reported once
  ASSERT_TRUE(pump_until([] { return has(MSG_NET_EVENT, 1); }, 5000));
  EXPECT_EQ(net_state.failed, 1);
  EXPECT_EQ(net_state.socket, -1);
  pump_until([] { return false; }, 300);
  EXPECT_EQ(count(MSG_NET_EVENT, 1), 1u);
  for (const report& r : reports) EXPECT_EQ(r.l, generation << 8);
  net_state.active = 0;
  close(server);
}

// Waits (without the message loop) until the worker has received n more bytes.
bool received_grows(uint64_t from, uint64_t n) {
  for (int i = 0; i < 500 && bytes_received < from + n; i++) usleep(2000);
  return bytes_received == from + n;
}

// What the UI thread does as it takes a chunk (net_chunk_taken), with no other wake-up: the
// worker receives ahead into a few chunks, hands them over in order (the UI thread itself
// moves the next one in), and a worker held back by a full set is woken when few are left
// to receive the rest; one with room keeps watching its socket.
TEST_F(net_worker_test, ChunksReceivedAheadCrossInOrderAsTheUiThreadTakesThem) {
  int port;
  int server = listener(&port);
  ASSERT_EQ(net_request_connect("127.0.0.1", port), 1);
  ASSERT_TRUE(pump_until([] { return has(MSG_NET_CONNECTED, 0); }, 5000));
  int peer = accept(server, nullptr, nullptr);
  auto next_chunk = [&](size_t events) {
    EXPECT_TRUE(pump_until([&] { return count(MSG_NET_EVENT, 0) == events; }, 5000));
    return chunk();
  };
  send_text(peer, "a");
  EXPECT_EQ(next_chunk(1), "a");
  uint64_t before = bytes_received;
  send_text(peer, "b");
  ASSERT_TRUE(received_grows(before, 1)) << "received while a waits";
  net_chunk_taken();
  EXPECT_EQ(next_chunk(2), "b");
  net_chunk_taken();
  send_text(peer, "c");  // nothing staged, room: the worker watches its socket
  EXPECT_EQ(next_chunk(3), "c");

  before = bytes_received;
  for (const char* piece : {"d", "e", "f", "g"}) {
    send_text(peer, piece);
    ASSERT_TRUE(received_grows(before, 1)) << piece;
    before++;
  }
  send_text(peer, "hi");
  EXPECT_FALSE(received_grows(before, 2)) << "four chunks wait: the worker is held back";
  std::string rest;
  for (size_t events = 4; rest.size() < 6 && events < 12; events++) {
    net_chunk_taken();
    rest += next_chunk(events);
  }
  EXPECT_EQ(rest, "defghi");
  net_chunk_taken();
  EXPECT_FALSE(has_current(MSG_NET_EVENT, 1));  // an earlier test's loss may come in late
  close(peer);  // the end is reported once the chunks before it were taken
  EXPECT_TRUE(pump_until([] { return has_current(MSG_NET_EVENT, 1); }, 5000));
  net_state.active = 0;
  close(server);
}

TEST_F(net_worker_test, RefusedConnectionShowsCouldNotCreateAConnection) {
  settings.autorecon = 1;  // no retry for a connection that was never made
  ASSERT_EQ(net_request_connect("127.0.0.1", closed_port()), 1);
  ASSERT_TRUE(pump_until([] { return has(MSG_NET_EVENT, 1); }, 5000));
  EXPECT_FALSE(has(MSG_NET_CONNECTED, 0));
  testing::internal::CaptureStderr();
  on_net_event(nullptr, MSG_NET_EVENT, reports.back().w, reports.back().l);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "orvin-rd: Warning: Could not create a connection\norvin-rd: The server 127.0.0.1 refused the "
            "connection on port " + std::to_string(net_state.port.load()) + "\n");
  EXPECT_EQ(net_state.active, 0);
  EXPECT_EQ(shell_state.connect_requested, 0);
  settings.autorecon = 0;
}

TEST_F(net_worker_test, ReportsOfAClosedConnectionDoNotActOnTheNextOne) {
  int port;
  int server = listener(&port);
  ASSERT_EQ(net_request_connect("127.0.0.1", port), 1);
  ASSERT_TRUE(pump_until([] { return has(MSG_NET_CONNECTED, 0); }, 5000));
  // Kept for its l, which holds the generation of the connection about to be closed.
  report old = reports.back();
  net_close();
  close(server);
  reports.clear();
  ASSERT_EQ(net_request_connect("127.0.0.1", closed_port()), 1);
  EXPECT_NE(net_state.generation, old.l >> 8);
  conn_phase = 0;
  session_active = 0;
  // Both a late success and a late loss of the old connection are handed over. Their generation no
  // longer matches, so neither may start a session nor end the new connection, whose active flag
  // stays 1.
  on_net_connected(nullptr, MSG_NET_CONNECTED, old.w, old.l);
  on_net_event(nullptr, MSG_NET_EVENT, 1, old.l);
  EXPECT_EQ(conn_phase, 0);
  EXPECT_EQ(session_active, 0);
  EXPECT_EQ(net_state.active, 1);
  ASSERT_TRUE(pump_until([] { return has(MSG_NET_EVENT, 1); }, 5000));
  EXPECT_EQ(reports.back().l >> 8, net_state.generation);
  net_state.active = 0;
}

TEST_F(net_worker_test, GenerationsWrapFrom255ToZero) {
  next_generation = 255;
  ASSERT_EQ(net_request_connect("127.0.0.1", closed_port()), 1);
  EXPECT_EQ(net_state.generation, 255);
  // Each attempt's own loss is awaited: none of this test's reports is left to come in late.
  EXPECT_TRUE(pump_until([] { return has_current(MSG_NET_EVENT, 1); }, 5000));
  net_state.active = 0;
  ASSERT_EQ(net_request_connect("127.0.0.1", closed_port()), 1);
  EXPECT_EQ(net_state.generation, 0);
  EXPECT_EQ(next_generation, 1);
  EXPECT_TRUE(pump_until([] { return has_current(MSG_NET_EVENT, 1); }, 5000));
  net_state.active = 0;
}

// The UI thread only queues: a peer that reads nothing never holds it up, and once the
// queue has not moved for the stall time the worker ends the connection as a loss.
TEST_F(net_worker_test, APeerThatStopsReadingEndsTheConnectionFromTheWorker) {
  int port;
  int server = listener(&port);
  ASSERT_EQ(net_request_connect("127.0.0.1", port), 1);
  ASSERT_TRUE(pump_until([] { return has(MSG_NET_CONNECTED, 0); }, 5000));
  int peer = accept(server, nullptr, nullptr);
  std::vector<uint8_t> block(1 << 20, 0x5A);
  for (int i = 0; i < 16; i++) net_send(block.data(), block.size());  // far past the socket buffers
  EXPECT_GT(net_output_pending(), 0u) << "the sends returned with the bytes still queued";
  EXPECT_EQ(net_state.failed, 0);
  ASSERT_TRUE(pump_until([] { return has_current(MSG_NET_EVENT, 1); }, SEND_STALL_MS + 15000));
  EXPECT_EQ(net_state.failed, 1);
  EXPECT_EQ(net_state.failure_reason, NET_FAILURE_SEND_STALLED) << "the loss says why";
  EXPECT_EQ(net_state.socket, -1);
  EXPECT_EQ(net_output_pending(), 0u) << "a lost connection's queue is dropped";
  net_state.active = 0;
  close(peer);
  close(server);
}

TEST_F(net_worker_test, QueuedOutputReachesTheSocketInOrderAndABrokenOneIsALoss) {
  uint64_t before = bytes_sent;
  net_state.socket = -1;
  net_send(reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_EQ(bytes_sent - before, 3u) << "counted even when dropped";

  int pair[2];
  // A socket pair stands in for a TCP connection and is planted in net_state as if the worker had
  // connected it. Both ends are non-blocking, which is why the reader below sleeps and tries again
  // when recv has nothing.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  net_state.active = 1;
  net_state.connected = 1;
  net_state.failed = 0;
  net_state.socket = pair[0];
  std::vector<uint8_t> data(1 << 20);
  // Neighbouring bytes differ by 7, modulo 256, so the pattern repeats only every 256 bytes and
  // swapped or shifted pieces show; byte 37 is 259 - 256 = 3.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the buffer fill
    uint8_t b[65536];
    while (got.size() < data.size()) {
      ssize_t n = recv(pair[1], b, sizeof b, 0);
      if (n > 0) got.insert(got.end(), b, b + n);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  net_send(data.data(), data.size());
  net_wake_worker();
  // The reader fills got without a lock, so it must have ended before the comparison.
  reader.join();
  EXPECT_TRUE(got == data);
  EXPECT_EQ(net_state.failed, 0);

  close(pair[1]);
  net_send(data.data(), 10);  // the peer is gone: no signal, a loss report
  ASSERT_TRUE(pump_until([] { return has(MSG_NET_EVENT, 1); }, 5000));
  EXPECT_EQ(net_state.failed, 1);
  EXPECT_EQ(net_state.socket, -1);
  EXPECT_EQ(reports.back().l >> 8, net_state.generation);
  net_state.active = 0;
}

// The next connection waiting on a listener, or -1 when none came within ms.
int accept_within(int server, int ms) {
  pollfd p{server, POLLIN, 0};
  return poll(&p, 1, ms) == 1 ? accept(server, nullptr, nullptr) : -1;
}

// Up to n bytes the peer's side receives within ms.
std::string received_within(int peer, size_t n, int ms) {
  std::string got;
  int64_t end = platform_monotonic_ms() + ms;
  while (got.size() < n && platform_monotonic_ms() < end) {
    pollfd p{peer, POLLIN, 0};
    char b[64];
    if (poll(&p, 1, 10) != 1) continue;
    ssize_t r = recv(peer, b, std::min(sizeof b, n - got.size()), 0);
    if (r <= 0) break;
    got.append(b, static_cast<size_t>(r));
  }
  return got;
}

// 1 once the peer's side reads the end of the stream within ms.
bool ends_within(int peer, int ms) {
  pollfd p{peer, POLLIN, 0};
  char b;
  return poll(&p, 1, ms) == 1 && recv(peer, &b, 1, 0) == 0;
}

// Opened ahead, the connection is made before any request; the request for its server
// takes that very socket (no second connection), and one for another server closes it.
TEST_F(net_worker_test, AConnectionOpenedAheadIsTakenByTheRequestForItsServerOnly) {
  int port, other_port;
  int server = listener(&port), other = listener(&other_port);
  open_ahead_to_host_text(("127.0.0.1:" + std::to_string(port)).c_str(), "palm");
  int peer = accept_within(server, 5000);
  ASSERT_GE(peer, 0) << "the connection was made ahead of the request";
  EXPECT_EQ(received_within(peer, 34, 5000),
            std::string("\x03\x00\x00\x22\x1D\xE0\x00\x00\x00\x00\x00", 11) +
                "Cookie: mstshash=palm\r\n")
      << "the connection request goes out as soon as the connection is made";
  ASSERT_EQ(net_request_connect("127.0.0.1", port), 1);
  ASSERT_TRUE(pump_until([] { return has_current(MSG_NET_CONNECTED, 0); }, 5000));
  EXPECT_EQ(net_state.first_bytes_sent, 1);
  net_send(reinterpret_cast<const uint8_t*>("hi"), 2);
  EXPECT_EQ(received_within(peer, 2, 5000), "hi");
  EXPECT_EQ(accept_within(server, 0), -1) << "no second connection";
  net_close();
  EXPECT_TRUE(ends_within(peer, 5000));
  close(peer);

  net_open_ahead("127.0.0.1", port, nullptr, 0);
  peer = accept_within(server, 5000);
  ASSERT_GE(peer, 0);
  reports.clear();
  ASSERT_EQ(net_request_connect("127.0.0.1", other_port), 1);
  ASSERT_TRUE(pump_until([] { return has_current(MSG_NET_CONNECTED, 0); }, 5000));
  int other_peer = accept_within(other, 5000);
  EXPECT_GE(other_peer, 0) << "the other server is connected afresh";
  EXPECT_TRUE(ends_within(peer, 5000)) << "the socket opened ahead is closed";
  net_close();
  net_state.active = 0;
  close(peer);
  close(other_peer);
  close(server);
  close(other);
}

// A server known by its IPv6 address, written in brackets, is reached there: opened ahead
// from the server text, then taken by the request for that host.
TEST_F(net_worker_test, AnIPv6AddressInBracketsIsConnectedTo) {
  int port = 0, server = quiet_listener(&port, AF_INET6);
  if (server < 0) GTEST_SKIP() << "no IPv6 loopback on this machine";
  open_ahead_to_host_text(("[::1]:" + std::to_string(port)).c_str(), "palm");
  int peer = accept_within(server, 5000);
  ASSERT_GE(peer, 0) << "connected over IPv6";
  ASSERT_EQ(net_request_connect("[::1]", port), 1);
  ASSERT_TRUE(pump_until([] { return has_current(MSG_NET_CONNECTED, 0); }, 5000));
  net_send(reinterpret_cast<const uint8_t*>("hi"), 2);
  EXPECT_EQ(received_within(peer, 34 + 2, 5000).substr(34), "hi");
  EXPECT_EQ(accept_within(server, 0), -1) << "no second connection";
  net_close();
  close(peer);
  close(server);
}

// Nothing is reported for a connection opened ahead that fails: the request reports it.
TEST_F(net_worker_test, AFailedConnectionOpenedAheadIsReportedByTheRequestAsAnyOther) {
  int port = closed_port();
  net_open_ahead("127.0.0.1", port, nullptr, 0);
  ASSERT_EQ(net_request_connect("127.0.0.1", port), 1);
  ASSERT_TRUE(pump_until([] { return has_current(MSG_NET_EVENT, 1); }, 5000));
  EXPECT_EQ(count(MSG_NET_EVENT, 1), 1u);
  EXPECT_FALSE(has(MSG_NET_CONNECTED, 0));
  EXPECT_EQ(net_state.failure_reason, NET_FAILURE_REFUSED);
  net_state.active = 0;
}

}  // namespace
