// SPDX-License-Identifier: Apache-2.0
// The input PDUs, the character path and the --type text, read back from the input PDUs
// the server receives. (The window messages that lead to them: tests/shell/client_input.)
#include "rdp/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <string>

#include "rdp/connection.h"
#include "rdp/session.h"
#include "rdp/share.h"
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
    input_state = {};
  }
};

// The event's last eight bytes (message type and its three words) of a sent PDU.
byte_vector event_tail(const client_pdu& p) { return byte_vector(p.payload.end() - 8, p.payload.end()); }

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

TEST_F(Input, ExtendedKeysWheelMiddleButtonAndSynchronizeLayout) {
  std::vector<client_pdu> sent = input_session_collect([] {
    key_event(0x4B | KEY_EXTENDED, 1);
    key_event(0x4B | KEY_EXTENDED, 0);
    key_event(0x1D | KEY_EXTENDED1, 1);
    mouse_wheel({0x10, 0x20}, 120);
    mouse_wheel({0x10, 0x20}, -120);
    mouse_event({0x123, 0x45}, MOUSE_MIDDLE_PRESS);
    mouse_event({0x123, 0x45}, MOUSE_MIDDLE_RELEASE);
    input_synchronize(2);
  });
  const byte_vector tails[] = {
      {0x04, 0x00, 0x00, 0x01, 0x4B, 0x00, 0x00, 0x00},  // left arrow pressed, E0
      {0x04, 0x00, 0x00, 0xC1, 0x4B, 0x00, 0x00, 0x00},  // released
      {0x04, 0x00, 0x00, 0x02, 0x1D, 0x00, 0x00, 0x00},  // Ctrl with E1 (Pause)
      {0x01, 0x80, 0x78, 0x02, 0x10, 0x00, 0x20, 0x00},  // wheel +120
      {0x01, 0x80, 0x88, 0x03, 0x10, 0x00, 0x20, 0x00},  // wheel -120: 0x188 in 9 bits
      {0x01, 0x80, 0x00, 0xC0, 0x23, 0x01, 0x45, 0x00},  // middle pressed
      {0x01, 0x80, 0x00, 0x40, 0x23, 0x01, 0x45, 0x00},  // middle released
      {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00},  // synchronize, Num Lock on
  };
  ASSERT_EQ(sent.size(), std::size(tails));
  for (size_t i = 0; i < sent.size(); i++) {
    ASSERT_EQ(sent[i].payload.size(), 34u) << i;
    EXPECT_EQ(event_tail(sent[i]), tails[i]) << i;
  }
  const byte_vector time_zero = {0, 0, 0, 0};
  EXPECT_EQ(byte_vector(sent.back().payload.begin() + 22, sent.back().payload.begin() + 26),
            time_zero);
}

TEST_F(Input, TheWheelGoesANotchAnEventAtMostEightEvents) {
  EXPECT_EQ(input_session_events([] { mouse_wheel({1, 2}, 300); }),
            "wheel+120@1,2 wheel+120@1,2 wheel+60@1,2");
  EXPECT_EQ(input_session_events([] { mouse_wheel({1, 2}, -240); }), "wheel-120@1,2 wheel-120@1,2");
  std::string many = input_session_events([] { mouse_wheel({1, 2}, 100000); });
  EXPECT_EQ(std::count(many.begin(), many.end(), 'w'), 8);
}

// What the user holds is released at once when the keys go elsewhere, before a synchronize
// event (a server may keep its keys over one), and after a demand active; once only.
TEST_F(Input, HeldKeysAndButtonsAreReleasedOnce) {
  EXPECT_EQ(input_session_events([] {
              key_down(1, 0x1D);
              key_down(2, 0x38 | KEY_EXTENDED);
              mouse_event({3, 4}, MOUSE_RIGHT_PRESS);
              release_held_input();
              release_held_input();
              key_up(1);
            }),
            "+1D +x38 rdown@3,4 -1D -x38 rup@3,4");
  EXPECT_EQ(input_session_events([] {
              key_down(7, 0x2A);
              input_synchronize(6);
            }),
            "+2A -2A sync:6");
  input_local_toggles = 2;
  EXPECT_EQ(input_session_events([] {
              key_down(7, 0x36);
              input_after_demand_active();
            }),
            "+36 -36 sync:2");
  input_local_toggles = 0;
}

TEST_F(Input, ShortcutsAreHeldByCtrlLeftAltAndTheWindowsKeysNotByShiftOrAltGr) {
  const struct {
    uint16_t key;
    int shortcut;
  } rows[] = {{0x1D, 1}, {0x1D | KEY_EXTENDED, 1}, {0x38, 1}, {0x5B | KEY_EXTENDED, 1},
              {0x5C | KEY_EXTENDED, 1}, {0x38 | KEY_EXTENDED, 0}, {0x2A, 0}, {0x36, 0},
              {0x4B | KEY_EXTENDED, 0}};
  for (const auto& r : rows) {
    input_state = {};
    input_state.held[3] = r.key;
    EXPECT_EQ(shortcut_modifier_held(), r.shortcut) << r.key;
  }
  input_state = {};
}

// Shift and AltGr the user holds are lifted around a character, so the layout's sequence
// types it, and put back after.
TEST_F(Input, CharactersTypedUnderTheUsersShiftOrAltGr) {
  const struct {
    int keyboard;
    uint16_t held;
    uint32_t c;
    const char* events;
  } rows[] = {
      {0, 0x2A, '!', "-2A +2A +02 -02 -2A +2A"},
      {0, 0x36, 'a', "-36 +1E -1E +36"},
      {2, 0x38 | KEY_EXTENDED, '@', "-x38 +x38 +03 -03 -x38 +x38"},
      {0, 0x1D, 3, "+1D +2E -2E -1D"},  // Ctrl stays: it is not lifted
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.c);
    session_opts.server_keyboard = r.keyboard;
    input_state = {};
    input_state.held[9] = r.held;
    EXPECT_EQ(input_session_events([&] { type_character(r.c); }), r.events);
  }
  input_state = {};
}

// Under a shortcut modifier a character names its key, pressed as it is; one that needs
// more than its key (an accent first, an Alt code) has none.
TEST_F(Input, ShortcutCharactersPressTheirKey) {
  const struct {
    int keyboard;
    uint32_t c;
    const char* events;
  } rows[] = {
      {0, 3, "+2E -2E"},    {0, 'X', "+2D -2D"}, {0, '[', "+1A -1A"}, {2, '-', "+35 -35"},
      {0, 0xE4, ""},        {1, 0xE9, ""},       {1, 0x103, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.c);
    session_opts.server_keyboard = r.keyboard;
    int result = -1;
    EXPECT_EQ(input_session_events([&] { result = type_shortcut_character(r.c); }), r.events);
    EXPECT_EQ(result, *r.events ? 1 : 0);
  }
}

// Before the share is active the record follows the keys, but nothing goes out.
TEST_F(Input, KeysBeforeTheShareIsActiveAreRecordedNotSent) {
  uint32_t share_id = share_state.share_id;
  EXPECT_EQ(input_session_events([&] {
              share_state.share_id = 0;
              input_synchronize(0);
              key_down(5, 0x1E);
              share_state.share_id = share_id;
            }),
            "");
  EXPECT_EQ(input_state.held[5], 0x1E);
  EXPECT_EQ(input_session_events([] { key_up(5); }), "-1E");
}

}  // namespace
