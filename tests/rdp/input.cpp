// SPDX-License-Identifier: Apache-2.0
// The input PDUs, the character path and the --type text, read back from the input PDUs
// the server receives. (The window messages that lead to them: tests/shell/client_input.)
#include "rdp/input.h"

#include <gtest/gtest.h>

#include <ctime>

#include "rdp/session.h"
#include "tests/support/input_session.h"

namespace {

class Input : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Typed on the chosen keyboard once the first demand active is answered.
    session_opts.type_text = "h\xC3\xA6j";  // "hæj"
    session_opts.server_keyboard = 2;
  }
  void SetUp() override {
    ASSERT_TRUE(input_session_start());
    session_opts.server_keyboard = 0;
  }
};

TEST_F(Input, CommandLineTextIsTypedOnItsKeyboardAfterTheDemandActiveAnswer) {
  std::string typed;
  for (const client_pdu& p : input_session_opening())
    if (p.data_type == 0x1C && p.events.size() == 1 && p.events[0].message_type == 4)
      typed += (p.events[0].flags ? "-" : "+") + std::to_string(p.events[0].param1) + " ";
  // h, æ and j on the Danish layout: 0x23, 0x27, 0x24.
  EXPECT_EQ(typed, "+35 -35 +39 -39 +36 -36 ");
  // Once only.
  EXPECT_EQ(input_session_events([] { type_command_line_text(); }), "");
}

TEST_F(Input, EventPduLayout) {
  std::vector<client_pdu> sent = input_session_collect([] {
    key_event(0x1E, 0);
    mouse_event({0x123, 0x234}, MOUSE_RIGHT_PRESS);
  });
  ASSERT_EQ(sent.size(), 2u);
  // Share-control header (length 34, type 0x17, user 1007), share-data header (share id,
  // stream 1, length 20, type 0x1C), one event; bytes 22..25 are the time.
  const byte_vector key = {0x22, 0x00, 0x17, 0x00, 0xEF, 0x03, 0xEA, 0x03, 0x01, 0x00, 0x00, 0x01,
                           0x14, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0,
                           0x04, 0x00, 0x00, 0xC0, 0x1E, 0x00, 0x00, 0x00};
  const byte_vector mouse_tail = {0x01, 0x80, 0x00, 0xA0, 0x23, 0x01, 0x34, 0x02};
  for (const client_pdu& p : sent) ASSERT_EQ(p.payload.size(), 34u);
  byte_vector body = sent[0].payload;
  uint32_t time = body[22] | body[23] << 8 | body[24] << 16 | uint32_t(body[25]) << 24;
  std::fill(body.begin() + 22, body.begin() + 26, 0);
  EXPECT_EQ(body, key);
  EXPECT_EQ(byte_vector(sent[1].payload.begin() + 26, sent[1].payload.end()), mouse_tail);
  int64_t now = std::time(nullptr);
  EXPECT_LE(std::abs(int64_t(time) - now), 5);  // seconds since 1970
}

TEST_F(Input, MouseActionsSendTheirPointerFlags) {
  EXPECT_EQ(input_session_events([] {
              mouse_event({1, 2}, MOUSE_MOVE);
              mouse_event({3, 4}, MOUSE_LEFT_PRESS);
              mouse_event({3, 4}, MOUSE_LEFT_RELEASE);
              mouse_event({5, 6}, MOUSE_RIGHT_PRESS);
              mouse_event({5, 6}, MOUSE_RIGHT_RELEASE);
              mouse_event({7, 8}, MOUSE_DOUBLE_CLICK);
            }),
            "move@1,2 ldown@3,4 lup@3,4 rdown@5,6 rup@5,6 ldown@7,8 lup@7,8 ldown@7,8 lup@7,8");
}

TEST_F(Input, CharactersBelowTheBlankTypeWithCtrlExceptBackspaceTabAndReturn) {
  for (const typed_character& r : CONTROL_CHARACTERS) {
    SCOPED_TRACE(r.c);
    EXPECT_EQ(input_session_events([&] { type_character(r.c); }), r.events);
  }
}

}  // namespace
