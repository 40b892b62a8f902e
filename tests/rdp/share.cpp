// SPDX-License-Identifier: Apache-2.0
#include "rdp/share.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "gfx/surface.h"
#include "net/net_worker.h"
#include "rdp/session.h"
#include "rdp/mcs.h"
#include "rdp/security.h"
#include "rdp/session_contract.h"
#include "tests/support/sample_keys.h"
#include "tests/support/server_crypto.h"
#include "tests/support/wire_capture.h"

namespace {

// Serves as both randoms, in SetUp and in open_sent, so the two sides derive matching keys.
const bytes RANDOM = hex(SAMPLE_RANDOM_HEX);

// What the server reads: each TPKT's security flags and decrypted body, RC4 running on
// across packets as it does on the wire.
struct sent_pdu {
  uint32_t flags;
  bytes body;
};

// RC4 starts afresh on each call, so a test has to open everything it sent since SetUp in one
// call; a second call would decrypt later packets with the wrong keystream.
std::vector<sent_pdu> open_sent(const bytes& wire_bytes) {
  server_session_keys keys = server_derive_keys(RANDOM, RANDOM, 2);
  server_rc4 rc4;
  server_rc4_key(rc4, keys.client_encrypt.data(), keys.client_encrypt.size());
  std::vector<sent_pdu> out;
  for (size_t at = 0; at + 4 <= wire_bytes.size();) {
    size_t length = size_t(wire_bytes[at + 2]) << 8 | wire_bytes[at + 3];
    bytes packet(wire_bytes.begin() + at, wire_bytes.begin() + at + length);
    at += length;
    sent_pdu p;
    // The offsets are fixed: 7 bytes of TPKT and X.224 and 8 of MCS put the flags at 15, the
    // 8-byte MAC at 19 and the encrypted body at 27, even for small bodies.
    p.flags = packet[15] | packet[16] << 8 | packet[17] << 16 | uint32_t(packet[18]) << 24;
    p.body.assign(packet.begin() + 27, packet.end());
    server_rc4_apply(rc4, p.body.data(), p.body.size());
    // The MAC covers the plaintext, so it is compared after decryption; a keystream out of step
    // shows up here too.
    EXPECT_EQ(bytes(packet.begin() + 19, packet.begin() + 27),
              server_mac(keys.mac_key, p.body.data(), p.body.size()));
    out.push_back(p);
  }
  return out;
}

// A send-data indication carrying an unencrypted security header and the given PDUs.
bytes packet(const bytes& pdus) {
  bytes payload = hex("00000000") + pdus;
  bytes mcs = hex("68000103eb70");
  // The MCS length takes one byte below 128 and two above, the first marked with 0x80: a payload
  // of 200 bytes is written 80 C8.
  if (payload.size() < 128) mcs.push_back(uint8_t(payload.size()));
  else mcs = mcs + bytes{uint8_t(0x80 | (payload.size() >> 8)), uint8_t(payload.size())};
  size_t total = 7 + mcs.size() + payload.size();
  return bytes{0x03, 0x00, uint8_t(total >> 8), uint8_t(total), 0x02, 0xF0, 0x80} + mcs + payload;
}

class Share : public ::testing::Test {
 protected:
  void SetUp() override {
    derive_session_keys(RANDOM.data(), RANDOM.data(), 2);
    security_state.ready = 1;
    // User 6 appears in the sent headers as ef03, since 1001 + 6 = 0x03EF.
    mcs_user_id = 6;
    share_state = {};
    share_state.share_id = 0x000103EA;
    reassembly_fill = 0;
    stream_allocate(in_stream, 4096);
    session_opts = {};
  }
  void TearDown() override {
    session_active = 0;
    reassembly_fill = 0;
    // The expected capability bytes hold for a depth of 8, and SetUp does not set it, so a test
    // that changes it must not leave it behind.
    colour_depth = 8;
    session_opts = {};
  }
  wire_capture w;
};

// In sending order, each set opening with its type and its own length, both little-endian. They
// add up to 384 bytes.
const char* const CAPABILITY_SETS[] = {
    "010018000100000000020000000000000000000000000000",
    "02001c00080001000100010020035802000001000100000001000000",
    "030058000000000000000000000000000000000000000000010014000000010047012a00010101010000000001010101"
    "0001010000000000000001000000000100000000a1060000000000000084030000000000e4040000",
    "04002800000000000000000000000000000000000000000000000000580200012c01000406010010",
    "0a00080006000000",
    "07000c000000000000000000",
    "05000c000000000002000200",
    "0800080000001400",
    "0900080000000000",
    "0d00580001000000090402000400000000000000" "0c000000"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000",
    "0c00080001000000",
    "0e00080001000000",
    "10003400fe000400fe000400fe000800fe000800fe001000fe002000fe004000fe008000fe0000014000000800"
    "01000102000000",
};

TEST_F(Share, ConfirmActiveIs410BytesWithThirteenCapabilitySets) {
  confirm_active_send();
  colour_depth = 16;  // the bitmap cache's cells grow with the depth
  confirm_active_send();
  std::vector<sent_pdu> sent = open_sent(w.take());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].flags, 0x38u);
  // The last field, 8401, is 0x184 = 388: the 384 bytes of sets plus the 4 bytes of the set count.
  // With the 26 bytes up to there the PDU comes to 410, or 9a01.
  bytes expected = hex("9a011300ef03ea030100ea0306008401") + bytes{'M', 's', 't', 's', 'c', 0} +
                   hex("0d000000");
  for (const char* set : CAPABILITY_SETS) expected = expected + hex(set);
  ASSERT_EQ(expected.size(), 410u);
  EXPECT_EQ(sent[0].body, expected);

  // Skips the 26-byte header, the first three sets, and 28 bytes of the fourth to reach its three
  // pairs of entry count and cell size. At 16 bits the sizes double, 256 to 512 for the first,
  // while the counts stay.
  const size_t caches = 26 + 24 + 28 + 88 + 28;
  EXPECT_EQ(bytes(sent[1].body.begin() + caches, sent[1].body.begin() + caches + 12),
            hex("580200022c01000806010020"));
}

// The input capability set, whole, for each server keyboard.
TEST_F(Share, InputCapabilityCarriesTheKeyboardLayout) {
  // The header, then the lengths of the nine sets in front of the input set.
  const size_t input = 26 + 24 + 28 + 88 + 40 + 8 + 12 + 12 + 8 + 8;
  const std::string tail = "0400000000000000" "0c000000" + std::string(128, '0');
  struct {
    int keyboard;
    const char* head;  // type, length, flags, pad, layout
  } cases[] = {
      {0, "0d00580001000000" "09040200"},
      {1, "0d00580001000000" "09040000"},
      {2, "0d00580001000000" "06040000"},
  };
  for (auto& c : cases) {
    session_opts.server_keyboard = c.keyboard;
    confirm_active_send();
  }
  std::vector<sent_pdu> sent = open_sent(w.take());
  ASSERT_EQ(sent.size(), std::size(cases));
  for (size_t i = 0; i < sent.size(); i++) {
    ASSERT_EQ(sent[i].body.size(), 410u);
    EXPECT_EQ(bytes(sent[i].body.begin() + input, sent[i].body.begin() + input + 88),
              hex(std::string(cases[i].head) + tail))
        << cases[i].keyboard;
  }
}

TEST_F(Share, DataPdusCarryBothHeaders) {
  synchronize_send();
  control_send(4);
  font_list_send(2);
  std::vector<sent_pdu> sent = open_sent(w.take());
  ASSERT_EQ(sent.size(), 3u);
  for (const sent_pdu& p : sent) EXPECT_EQ(p.flags, 0x08u);
  // The literals are joined before hex() reads them, so a byte may straddle two of them. The inner
  // length 0800 is the 22 bytes of the PDU less the first 14.
  EXPECT_EQ(sent[0].body, hex("16001700ef03ea0301000001080" "01f000000" "0100ea03"));
  EXPECT_EQ(sent[1].body, hex("1a001700ef03ea03010000010c0014000000" "0400" "0000" "00000000"));
  EXPECT_EQ(sent[2].body, hex("1a001700ef03ea03010000010c0027000000" "0000" "3e00" "0200" "3200"));
}

TEST_F(Share, DemandActiveIsAnsweredInOrderWithItsShareId) {
  bytes demand = hex("04000200") + bytes(8, 0);  // share id, then what is skipped
  stream s = stream_over(demand);
  static int activations;
  activations = 0;  // the test may run more than once in a process
  owner_events.activated = [] { activations++; };
  demand_active_receive(s);
  owner_events.activated = nullptr;
  EXPECT_EQ(activations, 1) << "the owner hears of the activation";
  EXPECT_EQ(share_state.share_id, 0x00020004u);
  std::vector<sent_pdu> sent = open_sent(w.take());
  const struct {
    size_t length;
    uint8_t type;  // byte 14: the data PDU type (0 for the confirm active's body)
  } order[] = {{410, 0x00}, {22, 0x1F}, {26, 0x14}, {26, 0x14}, {34, 0x1C}, {26, 0x27}, {26, 0x27}};
  ASSERT_EQ(sent.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(sent[i].body.size(), order[i].length) << i;
    EXPECT_EQ(bytes(sent[i].body.begin() + 6, sent[i].body.begin() + 10), hex("04000200")) << i;
    if (i) {
      EXPECT_EQ(sent[i].body[14], order[i].type) << i;
    }
  }
  EXPECT_EQ(sent[2].body[18], 4);  // cooperate, then request control
  EXPECT_EQ(sent[3].body[18], 1);
  EXPECT_EQ(sent[5].body[22], 1);  // font list flags 1, then 2
  EXPECT_EQ(sent[6].body[22], 2);
}

// The server's demand active: share id 0x00020004, source descriptor "RDP", and the sets
// given (count, pad, then each set whole).
bytes demand_with(uint16_t count, const bytes& sets) {
  bytes body = hex("04000200") + hex("0400") +
               bytes{uint8_t((4 + sets.size()) & 0xFF), uint8_t((4 + sets.size()) >> 8)} +
               hex("52445000") + bytes{uint8_t(count), uint8_t(count >> 8)} + hex("0000") + sets;
  return body;
}

// A general set first, then the bitmap set with the given preferred depth.
bytes server_sets(const char* depth) {
  return hex("010018000100030000020000000000000000000000000000") +
         hex("02001c00") + hex(depth) + hex("010001000100200358020000010001000000010000000000");
}

// The server's bitmap set decides the session's depth, which the confirm active's bitmap
// and bitmap cache sets then announce; a depth not offered ends the connection.
TEST_F(Share, DemandActiveDecidesTheDepth) {
  static std::u16string warned;
  static int refusals;
  warned.clear();
  refusals = 0;
  owner_events.warning = [](const char16_t* text) { warned = text; };
  owner_events.ended = [](session_end why, int, const char16_t*) {
    if (why == session_end::refused) refusals++;
  };
  const size_t bitmap = 26 + 24, caches = bitmap + 28 + 88;
  struct {
    int32_t offered;
    const char* server_depth;  // the preferred depth field as sent
    int32_t depth;             // the session's depth after it (0: refused)
    const char* bitmap_head;   // type, length, preferred depth of the confirm's bitmap set
    const char* cells;         // the bitmap cache's three caches
  } cases[] = {
      {8, "0800", 8, "02001c000800", "580200012c01000406010010"},
      {24, "1800", 24, "02001c001800", "580200032c01000c06010030"},
      {24, "1000", 16, "02001c001000", "580200022c01000806010020"},  // a server's cap
      {16, "0f00", 15, "02001c000f00", "580200022c01000806010020"},
      {16, "1800", 0, nullptr, nullptr},  // more than offered
      {24, "2000", 0, nullptr, nullptr},  // 32 is never offered
      {24, "0400", 0, nullptr, nullptr},
  };
  for (auto& c : cases) {
    derive_session_keys(RANDOM.data(), RANDOM.data(), 2);  // each case read from fresh keys
    colour_depth = c.offered;
    connection.offered_depth = c.offered;
    session_active = 1;
    warned.clear();
    refusals = 0;
    bytes demand = demand_with(2, server_sets(c.server_depth));
    stream s = stream_over(demand);
    if (!c.depth) {  // the refused ones come last: the refusal closes the socket
      wire_capture own;
      demand_active_receive(s);
      EXPECT_EQ(own.take(), hex("0300000b06800000000000")) << "only the disconnect request";
      EXPECT_EQ(refusals, 1) << c.server_depth;
      EXPECT_NE(warned.find(u"bits per pixel"), std::u16string::npos) << c.server_depth;
      EXPECT_EQ(session_active, 0);
      EXPECT_EQ(colour_depth, c.offered) << "a refused depth is not taken";
      continue;
    }
    demand_active_receive(s);
    std::vector<sent_pdu> sent = open_sent(w.take());
    EXPECT_EQ(refusals, 0) << c.server_depth;
    EXPECT_EQ(colour_depth, c.depth);
    ASSERT_EQ(sent.size(), 7u);
    ASSERT_EQ(sent[0].body.size(), 410u);
    EXPECT_EQ(bytes(sent[0].body.begin() + bitmap, sent[0].body.begin() + bitmap + 6),
              hex(c.bitmap_head));
    EXPECT_EQ(bytes(sent[0].body.begin() + caches + 28, sent[0].body.begin() + caches + 40),
              hex(c.cells));
  }
  owner_events.warning = nullptr;
  owner_events.ended = nullptr;
  connection.offered_depth = 0;
  session_active = 0;
}

// The server's bitmap set also decides the desktop's size: the image is made at it and the
// confirm active's bitmap set announces it; a size of 0 or past 4096 x 2048 ends the
// connection before anything is resized.
TEST_F(Share, DemandActiveDecidesTheDesktopSize) {
  static std::u16string warned;
  owner_events.warning = [](const char16_t* text) { warned = text; };
  const size_t size_field = 26 + 24 + 12;  // the bitmap set's width and height
  struct {
    const char* size;  // width and height as the server sends them
    int width, height;  // the desktop after it (0: refused)
    const char* announced;
  } cases[] = {
      {"00040003", 1024, 768, "00040003"},
      {"80025801", 640, 344, "80025801"},
      {"20035802", 800, 600, "20035802"},
      {"00000003", 0, 0, nullptr},
      {"01100003", 0, 0, nullptr},  // 4097 wide
      {"00040108", 0, 0, nullptr},  // 2049 high
  };
  create_surfaces();
  for (auto& c : cases) {
    SCOPED_TRACE(c.size);
    derive_session_keys(RANDOM.data(), RANDOM.data(), 2);
    colour_depth = 8;
    connection.offered_depth = 8;
    session_active = 1;
    warned.clear();
    bytes sets = server_sets("0800");
    std::copy_n(hex(c.size).begin(), 4, sets.begin() + 24 + 12);
    bytes demand = demand_with(2, sets);
    stream s = stream_over(demand);
    if (!c.width) {
      wire_capture own;
      demand_active_receive(s);
      EXPECT_EQ(own.take(), hex("0300000b06800000000000")) << "only the disconnect request";
      EXPECT_EQ(session_active, 0);
      EXPECT_NE(warned.find(u"cannot hold"), std::u16string::npos);
      EXPECT_EQ(back_buffer.width, 800) << "the desktop keeps its size";
      continue;
    }
    demand_active_receive(s);
    EXPECT_EQ(desktop_width, c.width);
    EXPECT_EQ(desktop_height, c.height);
    EXPECT_EQ(back_buffer.width, c.width);
    EXPECT_EQ(back_buffer.pixels.size(), size_t(c.width) * c.height);
    EXPECT_EQ(std::make_tuple(clip.right, clip.bottom), std::make_tuple(c.width, c.height));
    std::vector<sent_pdu> sent = open_sent(w.take());
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(bytes(sent[0].body.begin() + size_field, sent[0].body.begin() + size_field + 4),
              hex(c.announced));
  }
  resize_desktop(DEFAULT_DESKTOP_WIDTH, DEFAULT_DESKTOP_HEIGHT);
  owner_events.warning = nullptr;
  connection.offered_depth = 0;
  session_active = 0;
}

// Sets the server sends cut short or without a bitmap set leave the depth as it is.
TEST_F(Share, DemandActiveWithoutAWholeBitmapSetKeepsTheDepth) {
  const bytes general = hex("010018000100030000020000000000000000000000000000");
  const bytes cases[] = {
      demand_with(1, general),                                     // no bitmap set
      demand_with(2, general + hex("02000500" "18")),              // bitmap set too short
      demand_with(2, general + hex("02001c00" "1800")),            // longer than the data
      hex("04000200"),                                             // no sets at all
      hex("04000200" "ff00" "2000" "52445000"),                    // descriptor past the end
  };
  for (const bytes& c : cases) {
    derive_session_keys(RANDOM.data(), RANDOM.data(), 2);
    colour_depth = 24;
    connection.offered_depth = 24;
    bytes demand = c;
    stream s = stream_over(demand);
    demand_active_receive(s);
    EXPECT_EQ(colour_depth, 24);
    EXPECT_EQ(share_state.share_id, 0x00020004u);
    EXPECT_EQ(open_sent(w.take()).size(), 7u) << "answered as always";
  }
  connection.offered_depth = 0;
}

TEST_F(Share, NextSharePduFraming) {
  const bytes data_pdu = hex("0a001700ef03aabbccdd");
  const bytes demand = hex("0a001100ef0304000200");
  feed(packet(hex("0080") + hex("000000000000") + data_pdu) +  // flow control, then data
       packet(demand + hex("0300") + data_pdu) +                 // length 3: rest dropped
       packet(hex("0000") + data_pdu) +                          // length 0: likewise
       packet(data_pdu + demand));
  // The type is the low four bits of the PDU's type word: 0x17 gives 7 and 0x11 gives 1. Flow
  // control is reported as 0, and the bad lengths 3 and 0 yield no entry.
  const int expected[] = {0, 7, 1, 7, 1};
  for (int type : expected) {
    int got = -1;
    stream* s = next_share_pdu(&got);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(got, type);
  }
  int got = -1;
  EXPECT_EQ(next_share_pdu(&got), nullptr);
  EXPECT_EQ(share_state.current_packet, nullptr);
  EXPECT_EQ(reassembly_fill, 0u);
}

TEST_F(Share, ThePduBehindStartsWhereTheLengthSays) {
  // The handler reads nothing of the first PDU and too much of nothing: the next PDU is
  // still found at its declared start, and a length beyond the packet ends it.
  feed(packet(hex("0c001700ef03" "112233445566") + hex("08001100ef030000") + hex("ff001700ef03")));
  int type = 0;
  stream* s = next_share_pdu(&type);
  ASSERT_NE(s, nullptr);
  // Stops halfway through the six body bytes, so framing that went by the read position would look
  // for the next PDU at 44 55 66.
  in_skip(*s, 3);
  s = next_share_pdu(&type);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(in_u16_le(*s), 0u);
  // The oversized PDU is still handed out, and only the call after it returns null.
  s = next_share_pdu(&type);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(type, 7);
  EXPECT_EQ(next_share_pdu(&type), nullptr);
}

}  // namespace

// A fast-path packet read after a slow-path one is not a share-control packet: none of its
// bytes may be framed as share PDUs, whatever lies where the slow-path packet's PDUs ended.
TEST_F(Share, FastPathAfterSlowPathIsNotReadAsSharePdus) {
  const bytes data_pdu = hex("0a001700ef03aabbccdd");
  const bytes slow = packet(data_pdu);  // 28 bytes: its PDUs end at offset 28
  ASSERT_EQ(slow.size(), 28u);
  // Plain fast-path: header, two-byte length 48, one synchronize update (code 3, skipped)
  // whose 42 bytes hold a demand active at packet offset 28 and a data PDU behind it.
  const bytes fast = hex("00" "8030" "03" "2a00") + bytes(22, 0x55) +
                     hex("0a001100ef03fff26d08") + hex("0a001700ef03aabbccdd");
  ASSERT_EQ(fast.size(), 48u);
  feed(slow + fast + slow);
  int type = -1;
  ASSERT_NE(next_share_pdu(&type), nullptr);
  EXPECT_EQ(type, 7);
  ASSERT_NE(next_share_pdu(&type), nullptr);
  EXPECT_EQ(type, 7) << "the PDU of the slow-path packet after the fast-path one";
  EXPECT_EQ(next_share_pdu(&type), nullptr);
  EXPECT_EQ(share_state.share_id, 0x000103EAu);
  EXPECT_EQ(reassembly_fill, 0u);
}
