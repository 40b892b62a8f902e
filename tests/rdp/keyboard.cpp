// SPDX-License-Identifier: Apache-2.0
// Typed characters on the three server keyboards, read back from the key events the
// server receives.
#include "rdp/keyboard.h"

#include <gtest/gtest.h>

#include <string>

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
      {0, 0xC7, 0, "+x38 +2A +33 -33 -2A -x38"},  // Ç: AltGr+Shift+comma
      {0, 0x20AC, 0, "+x38 +06 -06 -x38"},  // euro: AltGr+5 (AltGr+E is é there)
      {2, 0x20AC, 0, "+x38 +12 -12 -x38"},
      {1, 0x20AC, 0, ""},  // English (US) has no euro sign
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

std::string typed_on(int keyboard, uint32_t c) {
  session_opts.server_keyboard = keyboard;
  return input_session_events([&] {
    translate_char(c, 0, 1);
    translate_char(c, 0, 0);
  });
}

struct typed_row {
  int keyboard;
  uint32_t c;
  const char* events;
};

// Typed alone, the accent of a dead key would wait for the next letter (l'eau would become
// léau): a space follows it. English (US) has no dead keys.
TEST_F(Keyboard, LoneDeadKeysAreFollowedByASpace) {
  const typed_row rows[] = {
      {0, '\'', "+28 -28 +39 -39"},          {0, '"', "+2A +28 -28 -2A +39 -39"},
      {0, '`', "+29 -29 +39 -39"},           {0, '~', "+2A +29 -29 -2A +39 -39"},
      {0, '^', "+2A +07 -07 -2A +39 -39"},   {2, '~', "+x38 +1B -1B -x38 +39 -39"},
      {2, '^', "+2A +1B -1B -2A +39 -39"},   {2, '`', "+2A +0D -0D -2A +39 -39"},
      {2, 0xB4, "+0D -0D +39 -39"},          {2, 0xA8, "+1B -1B +39 -39"},
      {1, '\'', "+28 -28"},                  {1, '"', "+2A +28 -28 -2A"},
      {2, '\'', "+2B -2B"},                  {0, 0xB4, "+x38 +28 -28 -x38"},  // not dead there
  };
  for (const typed_row& r : rows) {
    SCOPED_TRACE("keyboard " + std::to_string(r.keyboard) + " char " + std::to_string(r.c));
    EXPECT_EQ(typed_on(r.keyboard, r.c), r.events);
  }
}

TEST_F(Keyboard, TheAltGrLayersOfUsInternationalAndDanish) {
  const typed_row rows[] = {
      {0, 0xE7, "+x38 +33 -33 -x38"},          // ç
      {0, 0xDF, "+x38 +1F -1F -x38"},          // ß
      {0, 0xBF, "+x38 +35 -35 -x38"},          // ¿
      {0, 0xA1, "+x38 +02 -02 -x38"},          // ¡
      {0, 0xAB, "+x38 +1A -1A -x38"},          // «
      {0, 0xBB, "+x38 +1B -1B -x38"},          // »
      {0, 0xB5, "+x38 +32 -32 -x38"},          // µ
      {0, 0xB2, "+x38 +03 -03 -x38"},          // ²
      {0, 0xD7, "+x38 +0D -0D -x38"},          // ×
      {0, 0xF7, "+x38 +2A +0D -0D -2A -x38"},  // ÷
      {0, 0xB0, "+x38 +2A +27 -27 -2A -x38"},  // °
      {0, 0xFE, "+x38 +14 -14 -x38"},          // þ
      {0, 0x2018, "+x38 +0A -0A -x38"},        // ‘
      {0, 0x2019, "+x38 +0B -0B -x38"},        // ’
      {2, 0xB5, "+x38 +32 -32 -x38"},          // µ
      {2, 0xA4, "+2A +05 -05 -2A"},            // ¤
      {1, 0xDF, ""},                           // English (US) has no AltGr layer
  };
  for (const typed_row& r : rows) {
    SCOPED_TRACE("keyboard " + std::to_string(r.keyboard) + " char " + std::to_string(r.c));
    EXPECT_EQ(typed_on(r.keyboard, r.c), r.events);
  }
}

// Beyond Latin-1 a character is typed only where the layout has a key for it; its low
// byte is not another character's (ă was Ctrl+C, Ą Ctrl+D, ė Ctrl+W, … an ampersand).
TEST_F(Keyboard, CharactersNoKeyTypesSendNothing) {
  const uint32_t characters[] = {0x103, 0x104, 0x117, 0x101, 0x142, 0x151, 0x2026, 0x1F600};
  for (int keyboard = 0; keyboard <= 2; keyboard++)
    for (uint32_t c : characters) {
      SCOPED_TRACE("keyboard " + std::to_string(keyboard) + " char " + std::to_string(c));
      EXPECT_EQ(typed_on(keyboard, c), "");
      EXPECT_EQ(keyboard_entry(keyboard, c), 0u);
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
      {0xB0, 0x27 | KEY_SHIFT | KEY_ALTGR, 0, 0},
      {0xB7, 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(int(r.code));
    EXPECT_EQ(keyboard_tables[0][r.code], r.us_international);
    EXPECT_EQ(keyboard_tables[1][r.code], r.english_us);
    EXPECT_EQ(keyboard_tables[2][r.code], r.danish);
  }
}

}  // namespace
