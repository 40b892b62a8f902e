// SPDX-License-Identifier: Apache-2.0
#include "rdp/x224.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net/net_worker.h"
#include "rdp/session.h"
#include "tests/support/wire_capture.h"

namespace {

// A fast-path packet of n bytes (n < 128, or 2-byte length form) holding one update that
// nobody handles, so only the framing is exercised.
bytes fastpath_packet(unsigned n) {
  bytes p;
  p.push_back(0x00);
  if (n < 128) {
    p.push_back(static_cast<uint8_t>(n));
  } else {
    p.push_back(static_cast<uint8_t>(0x80 | (n >> 8)));
    p.push_back(static_cast<uint8_t>(n));
  }
  unsigned size = n - static_cast<unsigned>(p.size()) - 3;
  p.push_back(0x0F);
  p.push_back(static_cast<uint8_t>(size));
  p.push_back(static_cast<uint8_t>(size >> 8));
  p.resize(n, 0xAA);
  return p;
}

const bytes DATA_TPDU = {0x03, 0x00, 0x00, 0x0A, 0x02, 0xF0, 0x80, 0x11, 0x22, 0x33};

bytes half_tail() { return bytes(DATA_TPDU.begin(), DATA_TPDU.begin() + 5); }

class X224 : public ::testing::Test {
 protected:
  void SetUp() override {
    reassembly_fill = 0;
    stream_allocate(in_stream, 4096);
  }
  void TearDown() override {
    reassembly_fill = 0;
    session_active = 0;
  }
};

TEST_F(X224, ConnectionAndDisconnectRequestBytes) {
  wire_capture w;
  x224_connection_request("palm");
  std::string cookie = "Cookie: mstshash=palm\r\n";
  bytes expected = {0x03, 0x00, 0x00, 0x22, 0x1D, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00};
  expected.insert(expected.end(), cookie.begin(), cookie.end());
  EXPECT_EQ(w.take(), expected);
  x224_disconnect_request();
  EXPECT_EQ(w.take(), (bytes{0x03, 0x00, 0x00, 0x0B, 0x06, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

// The request went out with the connection opened ahead: counted, not sent twice.
TEST_F(X224, AConnectionRequestSentAheadIsNotSentAgain) {
  wire_capture w;
  net_state.first_bytes_sent = 1;
  uint64_t before = bytes_sent;
  x224_connection_request("palm");
  EXPECT_TRUE(w.take().empty());
  EXPECT_EQ(bytes_sent - before, 34u);
  EXPECT_EQ(net_state.first_bytes_sent, 0);
  x224_connection_request("palm");
  EXPECT_EQ(w.take().size(), 34u) << "the next connection sends its own";
}

TEST_F(X224, DataFramingAndDropAfterClose) {
  wire_capture w;
  stream& s = x224_begin(3);
  out_bytes(s, "\x11\x22\x33", 3);
  out_finish(s);
  x224_send(s);
  EXPECT_EQ(w.take(), DATA_TPDU);
  net_state.connected = 0;  // closed: dropped without notice
  x224_disconnect_request();
  EXPECT_TRUE(w.take().empty());
}

TEST_F(X224, FourBytesOrFewerAreIncomplete) {
  feed({0x03, 0x00, 0x00, 0x04});
  uint8_t code = 0;
  EXPECT_EQ(x224_receive(&code), RECEIVE_INCOMPLETE);
  EXPECT_EQ(reassembly_fill, 4u);
}

TEST_F(X224, PacketSplitOverChunksIsTakenWholeOnce) {
  feed(bytes(DATA_TPDU.begin(), DATA_TPDU.begin() + 6));
  EXPECT_EQ(x224_receive_data(), RECEIVE_INCOMPLETE);
  EXPECT_EQ(reassembly_fill, 6u);
  feed(bytes(DATA_TPDU.begin() + 6, DATA_TPDU.end()) + bytes{0x03, 0x00});
  ASSERT_EQ(x224_receive_data(), RECEIVE_WHOLE);
  EXPECT_EQ(bytes(in_stream.cursor, in_stream.end), (bytes{0x11, 0x22, 0x33}));
  EXPECT_EQ(held(), (bytes{0x03, 0x00}));
}

TEST_F(X224, FastPathPacketsInFrontAreHandedOnHalfTpktStays) {
  bytes half(DATA_TPDU.begin(), DATA_TPDU.begin() + 7);
  feed(fastpath_packet(8) + fastpath_packet(12) + half);
  EXPECT_EQ(x224_receive_data(), RECEIVE_FASTPATH);
  EXPECT_EQ(in_remaining(in_stream), 8u - 2);
  EXPECT_EQ(x224_receive_data(), RECEIVE_FASTPATH);
  EXPECT_EQ(in_remaining(in_stream), 12u - 2);
  EXPECT_EQ(x224_receive_data(), RECEIVE_INCOMPLETE);
  EXPECT_EQ(held(), half);
  reassembly_fill = 0;
  feed(fastpath_packet(8) + half);
  EXPECT_EQ(x224_receive_slow_path(nullptr), RECEIVE_INCOMPLETE) << "dropped before the session runs";
  EXPECT_EQ(held(), half);
}

TEST_F(X224, FastPathLengthForms) {
  struct {
    unsigned length;
    uint8_t second, third;
  } cases[] = {{127, 0x7F, 0x0F}, {256, 0x81, 0x00}};
  for (auto& c : cases) {
    reassembly_fill = 0;
    bytes p = fastpath_packet(c.length);
    ASSERT_EQ(p[1], c.second);
    ASSERT_EQ(p[2], c.third);
    feed(bytes(p.begin(), p.end() - 1));
    EXPECT_EQ(x224_receive_data(), RECEIVE_INCOMPLETE) << c.length;
    EXPECT_EQ(reassembly_fill, c.length - 1);
    feed(bytes{p.back()} + half_tail());
    EXPECT_EQ(x224_receive_data(), RECEIVE_FASTPATH) << c.length;
    EXPECT_EQ(x224_fastpath_header, p[0]);
    EXPECT_EQ(x224_receive_data(), RECEIVE_INCOMPLETE) << c.length;
    EXPECT_EQ(held(), half_tail()) << c.length;
  }
}

TEST_F(X224, UnframeableStreamsAreBroken) {
  const bytes cases[] = {
      {0x01, 0x00, 0x00, 0x0A, 0x02, 0xF0},  // low bits 01
      {0x02, 0x00, 0x00, 0x0A, 0x02, 0xF0},  // low bits 10
      {0x03, 0x00, 0x00, 0x03, 0x02, 0xF0},  // TPKT length below 4
      {0x00, 0x80, 0x02, 0x00, 0x00, 0x00},  // fast-path length 2
  };
  for (const bytes& c : cases) {
    reassembly_fill = 0;
    feed(c);
    uint8_t code = 0;
    EXPECT_EQ(x224_receive(&code), RECEIVE_BROKEN) << int(c[0]) << " " << int(c[3]);
  }
}

// The largest packets there are complete whatever pieces they arrive in, and the bytes
// behind them stay for the next packet.
TEST_F(X224, LargePacketsCompleteInAnyPieces) {
  bytes tpkt = {0x03, 0x00, 0x94, 0x70, 0x02, 0xF0, 0x80};  // 38,000 bytes
  bytes fast = {0x00, 0xF5, 0x30};                           // 30,000 bytes
  bytes largest = {0x03, 0x00, 0xFF, 0xFF, 0x02, 0xF0, 0x80};
  for (bytes* p : {&tpkt, &fast, &largest}) {
    unsigned length = (*p)[0] == 0x03 ? ((*p)[2] << 8 | (*p)[3]) : (((*p)[1] & 0x7F) << 8 | (*p)[2]);
    for (size_t i = p->size(); i < length; i++) p->push_back(static_cast<uint8_t>(i * 13));
  }
  for (const bytes* p : {&tpkt, &fast, &largest}) {
    for (size_t piece : {size_t(1), size_t(1000), p->size()}) {
      reassembly_reset();
      bytes whole = *p + half_tail();
      receive_result r = RECEIVE_INCOMPLETE;
      for (size_t at = 0; at < whole.size() && r == RECEIVE_INCOMPLETE; at += piece) {
        feed(bytes(whole.begin() + at, whole.begin() + std::min(whole.size(), at + piece)));
        uint8_t code = 0;
        r = x224_receive(&code);
      }
      bool is_fast = (*p)[0] == 0x00;
      ASSERT_EQ(r, is_fast ? RECEIVE_FASTPATH : RECEIVE_WHOLE) << p->size() << " in " << piece;
      size_t header = is_fast ? 3 : 7;
      EXPECT_TRUE(bytes(in_stream.cursor, in_stream.end) == bytes(p->begin() + header, p->end()));
      bytes rest(whole.begin() + p->size(), whole.end());
      bytes kept = held();
      EXPECT_TRUE(std::equal(kept.begin(), kept.end(), rest.begin()));
    }
  }
}

TEST_F(X224, OtherTpdusAndShortHeaders) {
  // A connection confirm: its code for x224_receive, refused and removed by the data reader.
  const bytes confirm = {0x03, 0x00, 0x00, 0x0B, 0x06, 0xD0, 0x00, 0x00, 0x12, 0x34, 0x00};
  feed(confirm + confirm);
  uint8_t code = 0;
  ASSERT_EQ(x224_receive(&code), RECEIVE_WHOLE);
  EXPECT_EQ(code, 0xD0);
  EXPECT_EQ(in_stream.cursor, in_stream.end);
  EXPECT_EQ(x224_receive_data(), RECEIVE_REJECTED);
  EXPECT_EQ(reassembly_fill, 0u);
  // A TPKT too short for its X.224 header is taken out and refused.
  feed(bytes{0x03, 0x00, 0x00, 0x05, 0x02} + DATA_TPDU);
  EXPECT_EQ(x224_receive(&code), RECEIVE_REJECTED);
  EXPECT_EQ(held(), DATA_TPDU);
}

TEST_F(X224, NothingIsReadWithoutASession) {
  feed(DATA_TPDU);
  session_active = 0;
  EXPECT_EQ(x224_receive_data(), RECEIVE_INCOMPLETE);
  EXPECT_EQ(held(), DATA_TPDU);
}

TEST(ConnectToHostText, PortRules) {
  const struct {
    const char* text;
    const char* host;
    int port;
  } cases[] = {
      {"server", "server", 3389},           {"127.0.0.1:3390", "127.0.0.1", 3390},
      {"server:65535", "server", 65535},    {"[::1]:3391", "[::1]", 3391},
      {"[fe80::1%eth0]", "[fe80::1%eth0]", 3389},
  };
  for (const auto& c : cases) {
    net_state.active = 0;
    EXPECT_EQ(connect_to_host_text(c.text), 1);
    EXPECT_EQ(net_state.port, c.port) << c.text;
    EXPECT_STREQ(net_state.server_host, c.host) << c.text;
  }
  net_state.active = 0;
  net_state.command = 0;
  // A port that is not one is refused, never read as the default or as its first digits.
  for (const char* bad : {"server:", "server:0", "server:-7", "server:3391x", "server:65536",
                          "server:70000", "server:99999999999999999999", "::1"}) {
    EXPECT_EQ(connect_to_host_text(bad), 0) << bad;
    EXPECT_EQ(net_state.active, 0) << bad << ": nothing requested";
  }
  EXPECT_GE(out_stream.capacity, 4096u);
  EXPECT_GE(in_stream.capacity, 4096u);
}

}  // namespace
