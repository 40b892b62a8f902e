// SPDX-License-Identifier: Apache-2.0
// Typed characters on the three server keyboards, read back from the key events the
// server receives.
#include "rdp/keyboard.h"

#include <gtest/gtest.h>

#include "rdp/session.h"
#include "tests/support/input_session.h"

namespace {

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(input_session_start()); }
  void TearDown() override { session_opts.server_keyboard = 0; }
};

// "+1E" a key press, "-1E" its release; "+x38"/"-x38" AltGr (Alt with the extended flag).
TEST_F(Keyboard, CharactersBecomeTheKeySequencesOfEachLayout) {
  struct row {
    int keyboard;
    uint32_t c;
    int control;
    const char* events;
  };
  const row rows[] = {
      {0, 'A', 0, "+2A +1E -1E -2A"},
      {1, 'A', 0, "+2A +1E -1E -2A"},
      {2, 'A', 0, "+2A +1E -1E -2A"},
      {0, 3, 1, "+1D +2E -2E -1D"},  // Ctrl+C
      {0, 27, 1, "+1D +2A +1A -1A -2A -1D"},  // control 27 is the left curly bracket
      {0, 8, 0, "+0E -0E"},
      {1, 9, 0, "+0F -0F"},
      {2, 13, 0, "+1C -1C"},
      {0, 0xE9, 0, "+28 -28 +12 -12"},  // é
      {1, 0xE9, 0, "+x38 +4F -4F +51 -51 +52 -52 -x38"},  // Alt 130; the release sends nothing
      {2, 0xE9, 0, "+0D -0D +12 -12"},
      {2, 0xC8, 0, "+2A +0D -0D -2A +2A +12 -12 -2A"},  // È
      {2, '@', 0, "+x38 +03 -03 -x38"},
      {1, 0xC0, 0, "+2A +1E -1E -2A"},  // À: English (US) types the plain capital
      {0, 0xC7, 0, ""},                 // Ç has no key on US International
      {0, 0x20AC, 0, "+x38 +12 -12 -x38"},  // euro: its low byte 0xAC
      {2, 0x20AC, 0, "+x38 +12 -12 -x38"},
      {1, 0x20AC, 0, "+12 -12"},  // English (US) ignores AltGr
      {0, 0xA2, 0, "+x38 +2A +2E -2E -2A -x38"},  // ¢: AltGr outside Shift
      {0, 0xE4, 0, "+2A +28 -28 -2A +1E -1E"},    // ä: the dead key holds Shift
      {0, 0xD1, 0, "+2A +29 -29 -2A +2A +31 -31 -2A"},  // Ñ
      {2, 0xF1, 0, "+x38 +1B -1B -x38 +31 -31"},        // ñ: Danish tilde under AltGr
      {2, 0xC4, 0, "+1B -1B +2A +1E -1E -2A"},          // Ä
      {2, 0xE5, 0, "+1A -1A"},                          // å has its own key
      {0, 0xE5, 0, "+x38 +11 -11 -x38"},
      {1, 0xBF, 0, "+x38 +4F -4F +4D -4D +48 -48 -x38"},  // ¿ Alt 168
      {2, '/', 0, "+2A +08 -08 -2A"},
      {1, 0xFF, 0, "+15 -15"},  // ÿ: the accent is not typed on English (US)
      {7, 'a', 1, "+1D -1D"},   // an unknown keyboard keeps only Ctrl
      {7, 'a', 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("keyboard " + std::to_string(r.keyboard) + " char " + std::to_string(r.c));
    session_opts.server_keyboard = r.keyboard;
    EXPECT_EQ(input_session_events([&] {
                translate_char(r.c, r.control, 1);
                translate_char(r.c, r.control, 0);
              }),
              r.events);
  }
}

// The tables are built from shared entries: spot checks of what each layout holds.
TEST(KeyboardTables, CommonEntriesAndLayoutDifferences) {
  struct row {
    uint8_t code;
    uint32_t us_international, english_us, danish;
  };
  const row rows[] = {
      {'0', 0x0B, 0x0B, 0x0B},
      {'z', 0x2C, 0x2C, 0x2C},
      {'Z', 0x2C | KEY_SHIFT, 0x2C | KEY_SHIFT, 0x2C | KEY_SHIFT},
      {127, 0x53, 0x53, 0x53},
      {0xBD, 0x29, 0x29, 0x29},
      {0x80, 0x06 | KEY_ALTGR, 0, 0x29 | KEY_ALTGR},
      {0xC9, 0x12 | KEY_SHIFT | KEY_ACUTE, KEY_ALT_CODE | 144, 0x12 | KEY_SHIFT | KEY_ACUTE},
      {0xDD, 0x15 | KEY_SHIFT | KEY_ACUTE, 0x15 | KEY_SHIFT | KEY_ACUTE,
       0x15 | KEY_SHIFT | KEY_ACUTE},
      {0xF3, 0x18 | KEY_ACUTE, 0x18 | KEY_ACUTE, 0x18 | KEY_ACUTE},
      {0x01, 0, 0, 0},
      {0xB0, 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(int(r.code));
    EXPECT_EQ(keyboard_tables[0][r.code], r.us_international);
    EXPECT_EQ(keyboard_tables[1][r.code], r.english_us);
    EXPECT_EQ(keyboard_tables[2][r.code], r.danish);
  }
}

}  // namespace
