// SPDX-License-Identifier: Apache-2.0
#include "rdp/mcs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/net_worker.h"
#include "rdp/session.h"
#include "rdp/security.h"
#include "tests/support/wire_capture.h"

namespace {

// The GCC client data for the client name "handheld" at 8 bits per pixel, US International.
const bytes GCC_DATA =
    hex("000500147c0001" "80fa" "000800100001c000" "44756361" "80ec") +
    hex("01c0d400" "01000800" "2003" "5802" "01ca" "03aa" "09040200" "280a0000") +
    hex("680061006e006400680065006c00640000000000000000000000000000000000") +
    hex("04000000" "00000000" "0c000000") + bytes(64, 0) +
    hex("01ca" "0100" "00000000" "0800" "0700" "0900") + bytes(66, 0) +
    hex("04c00c00" "09000000" "00000000") + hex("02c00c00" "03000000" "00000000");

// The nested lengths must agree: the TPKT length 0x0182 is 386 bytes in total, 0x0176 is what
// follows the first 12 bytes, and the final 0x0103 is the 259 bytes of client data. Each 3020
// opens one set of domain parameters, eight integers of 4 bytes, in the order target, minimum,
// maximum.
const bytes CONNECT_INITIAL_HEAD = hex(
    "0300018202f080" "7f65820176" "040101" "040101" "0101ff"
    "3020" "02020022" "02020002" "02020000" "02020001" "02020000" "02020001" "0202ffff" "02020002"
    "3020" "02020001" "02020001" "02020001" "02020001" "02020000" "02020001" "02020420" "02020002"
    "3020" "0202ffff" "0202fc17" "0202ffff" "02020001" "02020000" "02020001" "0202ffff" "02020002"
    "04820103");

// The annotated connect-response of a later protocol version: core, network and security
// blocks, the last with a proprietary certificate.
const bytes CONNECT_RESPONSE = hex(
    "0300015102f0807f668201450a0100020100301a020122020103020100020101020100020101020300fff80201020482"
    "011f000500147c00012a14760a01010001c0004d63446e8108010c0c000400080000000000030c1000eb030300ec03ed"
    "03ee030000020cec00020000000200000020000000b80000001011772030610a12e434a11ef2c39f317da45f01893496"
    "e0ff1108697f1ac3d201000000010000000100000006005c005253413148000000000200003f00000001000100cb81fe"
    "ba6d61c35505d55f2e87f87194d6f1a5cbf15f0c3df8700296c4fb9bc83c2d55aee8ff3275ea6879e5a201fd31a0b11f"
    "55a61fc1f6d1838863265612bc000000000000000008004800e9e1d628468b4ef50adffdee2199acb4e18f5f815782ef"
    "9d965263271829dbb34afd9ada42adb56921890e1dc04c1aa8aa713e0f54b99ae499683f6cd676846100000000000000"
    "00");

class Mcs : public ::testing::Test {
 protected:
  void SetUp() override {
    reassembly_fill = 0;
    stream_allocate(in_stream, 4096);
    stream_allocate(gcc_stream, 512);  // as the connect-initial makes it, in any test order
    colour_depth = 8;
    mcs_user_id = 6;
    session_opts = {};
    std::strcpy(session_opts.client_name, "handheld");
  }
  void TearDown() override {
    session_active = 0;
    reassembly_fill = 0;
    colour_depth = 8;
    session_opts = {};
  }
};

TEST_F(Mcs, ConnectInitialCarriesTheClientData) {
  stream_allocate(gcc_stream, 512);
  // The client data is written from the cursor on, so the cursor goes back to the start of the
  // buffer before each build.
  gcc_stream.cursor = gcc_stream.data;
  gcc_client_data(gcc_stream);
  ASSERT_EQ(bytes(gcc_stream.data, gcc_stream.end), GCC_DATA);
  wire_capture w;
  mcs_connect_initial(gcc_stream);
  bytes sent = w.take();
  // 127 bytes of head plus 259 of client data. The size is checked first, so a length error shows
  // up as a number and not as a long hex difference.
  ASSERT_EQ(sent.size(), 386u);
  EXPECT_EQ(sent, CONNECT_INITIAL_HEAD + GCC_DATA);
}

// The security block at the end of the client data: 40- and 128-bit RC4, or 128-bit only.
TEST_F(Mcs, OfferedEncryptionMethodsFollowTheSetting) {
  // The methods field is a bit mask: 1 is 40-bit and 2 is 128-bit, so 3 offers both and 2 only the
  // stronger one. The block keeps its 12 bytes either way.
  const struct {
    int allow_40bit;
    const char* block;
  } rows[] = {{1, "02c00c00" "03000000" "00000000"}, {0, "02c00c00" "02000000" "00000000"}};
  stream_allocate(gcc_stream, 512);
  for (auto& r : rows) {
    session_opts.allow_40bit = r.allow_40bit;
    gcc_stream.cursor = gcc_stream.data;
    gcc_client_data(gcc_stream);
    bytes g(gcc_stream.data, gcc_stream.end);
    ASSERT_EQ(g.size(), 259u);
    EXPECT_EQ(bytes(g.end() - 12, g.end()), hex(r.block)) << r.allow_40bit;
  }
  session_opts.allow_40bit = 1;
}

TEST_F(Mcs, ClientNameAndColourDepthInTheCoreBlock) {
  const size_t name = 23 + 24, depth = 23 + 132, high = 23 + 140;
  struct {
    const char* client;
    int32_t depth;
    const char* name_field;  // first 34 bytes from the name: 32-byte field and keyboard type
    uint16_t code, announced;
  } cases[] = {
      {"ABCDEFGHIJKLMNO", 16,
       "4100420043004400450046004700480049004a004b004c004d004e004f0000000400", 0xCA03, 16},
      {"x", 15, "78000000000000000000000000000000000000000000000000000000000000000400", 0xCA02, 15},
      {"x", 24, "78000000000000000000000000000000000000000000000000000000000000000400", 0xCA04, 24},
      // a depth that cannot be announced is sent as 8 bits per pixel
      {"x", 32, "78000000000000000000000000000000000000000000000000000000000000000400", 0xCA01, 8},
  };
  for (auto& c : cases) {
    std::strcpy(session_opts.client_name, c.client);
    colour_depth = c.depth;
    gcc_stream.cursor = gcc_stream.data;
    gcc_client_data(gcc_stream);
    bytes g(gcc_stream.data, gcc_stream.end);
    ASSERT_EQ(g.size(), 259u);
    EXPECT_EQ(bytes(g.begin() + name, g.begin() + name + 34), hex(c.name_field)) << c.client;
    EXPECT_EQ(g[depth] | g[depth + 1] << 8, c.code) << c.depth;
    EXPECT_EQ(g[high] | g[high + 1] << 8, c.announced) << c.depth;
  }
}

// The core block from the version to the build number: the layout follows the keyboard.
TEST_F(Mcs, KeyboardLayoutInTheCoreBlock) {
  // Skips the GCC header and the core block's own 4 bytes of type and length.
  const size_t version = 23 + 4;
  struct {
    int keyboard;
    const char* fields;  // version, width, height, depth, sequence, layout, build
  } cases[] = {
      {0, "01000800" "2003" "5802" "01ca" "03aa" "09040200" "280a0000"},
      {1, "01000800" "2003" "5802" "01ca" "03aa" "09040000" "280a0000"},
      {2, "01000800" "2003" "5802" "01ca" "03aa" "06040000" "280a0000"},
      {7, "01000800" "2003" "5802" "01ca" "03aa" "09040200" "280a0000"},  // unknown: as 0
  };
  for (auto& c : cases) {
    session_opts.server_keyboard = c.keyboard;
    stream_allocate(gcc_stream, 512);
    gcc_stream.cursor = gcc_stream.data;
    gcc_client_data(gcc_stream);
    bytes g(gcc_stream.data, gcc_stream.end);
    ASSERT_EQ(g.size(), 259u);
    // The 20 bytes are 4 + 2 + 2 + 2 + 2 + 4 + 4, from version to build. Only the layout may
    // differ between rows: 0x00020409, 0x00000409 or 0x00000406.
    EXPECT_EQ(bytes(g.begin() + version, g.begin() + version + 20), hex(c.fields)) << c.keyboard;
  }
}

// The desktop size asked for goes in the core block's width and height.
TEST_F(Mcs, DesktopSizeInTheCoreBlock) {
  const size_t width = 23 + 8;
  struct {
    int width, height;
    const char* fields;  // width, height, depth
  } cases[] = {{800, 600, "2003" "5802" "01ca"}, {1024, 768, "0004" "0003" "01ca"},
               {4096, 2048, "0010" "0008" "01ca"}, {200, 200, "c800" "c800" "01ca"}};
  for (auto& c : cases) {
    session_opts.desktop_width = c.width;
    session_opts.desktop_height = c.height;
    gcc_stream.cursor = gcc_stream.data;
    gcc_client_data(gcc_stream);
    bytes g(gcc_stream.data, gcc_stream.end);
    ASSERT_EQ(g.size(), 259u);
    EXPECT_EQ(bytes(g.begin() + width, g.begin() + width + 6), hex(c.fields)) << c.width;
  }
}

TEST_F(Mcs, ConnectResponseSampleIsReadToItsEnd) {
  feed(CONNECT_RESPONSE);
  ASSERT_EQ(mcs_connect_response(), RECEIVE_WHOLE);
  EXPECT_EQ(reassembly_fill, 0u);
  EXPECT_EQ(security_ready(), 1);
  EXPECT_EQ(bytes(security_state.server_key.modulus, security_state.server_key.modulus + 8),
            hex("cb81feba6d61c355"));
  EXPECT_EQ(security_state.key_length, 16);  // method 2
}

TEST_F(Mcs, ConnectResponseChecks) {
  // Each row changes one byte of the good sample. Offset 103, for example, is the low byte of the
  // security block's length: the block starts at 101 and 0xEC takes it exactly to byte 337, so
  // 0xED reaches one byte past the end. A packet whose framing is sound but whose key can't be
  // used is still accepted, only without keys.
  struct {
    const char* what;
    size_t offset;
    uint8_t value;
    bool extra_byte;
    receive_result result;
    int ready;
  } cases[] = {
      {"result not 0", 14, 1, false, RECEIVE_REJECTED, 0},
      {"blocks end before the packet", 3, 0x52, true, RECEIVE_REJECTED, 0},
      {"security block runs past the end", 103, 0xED, false, RECEIVE_REJECTED, 0},
      {"encryption level 0: accepted, no keys", 109, 0, false, RECEIVE_WHOLE, 0},
      {"X.509 certificate: accepted, no keys", 153, 2, false, RECEIVE_WHOLE, 0},
      {"key length not 72: accepted, no keys", 173, 0x40, false, RECEIVE_WHOLE, 0},
  };
  for (auto& c : cases) {
    bytes packet = CONNECT_RESPONSE;
    packet[c.offset] = c.value;
    // The raised TPKT length needs a real extra byte, or the packet would count as incomplete and
    // never reach the check.
    if (c.extra_byte) packet.push_back(0);
    reassembly_fill = 0;
    // Set on purpose, so a ready value of 0 afterwards proves that the old keys were dropped, even
    // when the packet is rejected.
    security_state.ready = 1;  // an earlier connection's keys
    feed(packet);
    EXPECT_EQ(mcs_connect_response(), c.result) << c.what;
    EXPECT_EQ(security_ready(), c.ready) << c.what;
    EXPECT_EQ(reassembly_fill, 0u) << c.what;
  }
  // With 200 of 337 bytes present the reader must consume nothing, so that the rest can be added
  // later.
  feed(bytes(CONNECT_RESPONSE.begin(), CONNECT_RESPONSE.begin() + 200));
  EXPECT_EQ(mcs_connect_response(), RECEIVE_INCOMPLETE);
  EXPECT_EQ(reassembly_fill, 200u);
}

TEST_F(Mcs, DomainPdus) {
  wire_capture w;
  mcs_erect_domain();
  mcs_attach_user();
  // 1007 is 0x03EF, sent big-endian after the user id 0006.
  mcs_join_channel(1007);
  EXPECT_EQ(w.take(), hex("0300000c02f080" "0400010001" "0300000802f080" "28"
                          "0300000c02f080" "38000603ef"));
}

TEST_F(Mcs, AttachAndJoinConfirms) {
  // Bit 2 of the first PDU byte says whether the optional id follows: 2e and 3e carry it, 2c and
  // 3c do not. The length must match that, so a 3e packet without its last two bytes is rejected,
  // as is an attach confirm with one byte too many.
  struct {
    const char* packet;
    receive_result (*reader)();
    receive_result result;
    uint16_t user_id;
  } cases[] = {
      {"0300000b02f0802e000007", mcs_attach_confirm, RECEIVE_WHOLE, 7},
      {"0300000902f0802c00", mcs_attach_confirm, RECEIVE_WHOLE, 6},  // no id: unchanged
      {"0300000b02f0802e010007", mcs_attach_confirm, RECEIVE_REJECTED, 6},
      {"0300000c02f0802e00000700", mcs_attach_confirm, RECEIVE_REJECTED, 6},
      {"0300000b02f0803e000007", mcs_attach_confirm, RECEIVE_REJECTED, 6},
      {"0300000f02f0803e00000603eb03eb", mcs_join_confirm, RECEIVE_WHOLE, 6},
      {"0300000d02f0803c00000603eb", mcs_join_confirm, RECEIVE_WHOLE, 6},
      {"0300000f02f0803e01000603eb03eb", mcs_join_confirm, RECEIVE_REJECTED, 6},
      {"0300000d02f0803e00000603eb", mcs_join_confirm, RECEIVE_REJECTED, 6},
      {"0300000b02d0802e000007", mcs_attach_confirm, RECEIVE_REJECTED, 6},  // not data
  };
  for (auto& c : cases) {
    mcs_user_id = 6;
    reassembly_fill = 0;
    // Two bytes of a following packet are added. They must survive both acceptance and rejection,
    // which shows that the reader removes exactly the length in the TPKT header.
    feed(hex(c.packet) + hex("0300"));
    EXPECT_EQ(c.reader(), c.result) << c.packet;
    EXPECT_EQ(mcs_user_id, c.user_id) << c.packet;
    EXPECT_EQ(reassembly_fill, 2u) << c.packet;
  }
}

TEST_F(Mcs, SendDataAndIndications) {
  wire_capture w;
  // The payload size is given up front; the headers are filled in when the packet is sent.
  stream& s = mcs_begin_data(2);
  out_u8(s, 0xAB);
  out_u8(s, 0xCD);
  out_finish(s);
  mcs_send_data(s, IO_CHANNEL);
  // The client writes the length in the two-byte form even for small data, here 8002, while the
  // server may use either form.
  EXPECT_EQ(w.take(), hex("0300001102f080" "64000603eb708002" "abcd"));

  struct {
    const char* packet;
    receive_result result;
    const char* user_data;
  } cases[] = {
      {"0300001102f08068000103eb7003aabbcc", RECEIVE_WHOLE, "aabbcc"},
      {"0300001202f08068000103eb70800301aabb", RECEIVE_WHOLE, "01aabb"},  // 2-byte length
      {"0300000902f0802180", RECEIVE_REJECTED, ""},                        // ultimatum
      {"0300000c02f08068000103eb", RECEIVE_REJECTED, ""},                  // cut short
  };
  for (auto& c : cases) {
    reassembly_fill = 0;
    feed(hex(c.packet));
    EXPECT_EQ(mcs_receive_data(), c.result) << c.packet;
    // User data is compared only for accepted packets; in_stream has no defined content to check
    // after a rejection.
    if (c.result == RECEIVE_WHOLE) {
      EXPECT_EQ(bytes(in_stream.cursor, in_stream.end), hex(c.user_data)) << c.packet;
    }
  }
}

}  // namespace
