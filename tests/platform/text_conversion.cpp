// SPDX-License-Identifier: Apache-2.0
// UTF-16 <-> Windows-1252 and UTF-8 <-> UTF-16.
#include <gtest/gtest.h>

#include "platform/platform.h"

TEST(TextConversion, Windows1252Table) {
  struct entry {
    char16_t wide;
    unsigned char ansi;
  };
  constexpr entry table[] = {
      {u'A', 0x41},    {0x00E6, 0xE6}, {0x00FF, 0xFF}, {0x00A0, 0xA0}, {0x20AC, 0x80},
      {0x201A, 0x82},  {0x0192, 0x83}, {0x2026, 0x85}, {0x02C6, 0x88}, {0x0160, 0x8A},
      {0x0152, 0x8C},  {0x017D, 0x8E}, {0x2018, 0x91}, {0x201D, 0x94}, {0x2014, 0x97},
      {0x02DC, 0x98},  {0x2122, 0x99}, {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
      {0x0081, 0x81},  {0x008D, 0x8D}, {0x009D, 0x9D},  // unassigned bytes round-trip
  };
  for (const entry& e : table) {
    char16_t wide[2] = {e.wide, 0};
    char ansi[2];
    ASSERT_EQ(wide_to_ansi(wide, ansi, 2), 2);
    EXPECT_EQ(static_cast<unsigned char>(ansi[0]), e.ansi) << std::hex << int(e.wide);
    char16_t back[2];
    ASSERT_EQ(ansi_to_wide(ansi, back, 2), 2);
    EXPECT_EQ(back[0], e.wide) << std::hex << int(e.ansi);
  }
  // Unmappable: Greek, CJK, a surrogate pair (one character), a lone surrogate.
  char out[8];
  ASSERT_EQ(wide_to_ansi(u"\u03a9\u4e2d\U0001F600\xd800x", out, sizeof out), 6);
  EXPECT_STREQ(out, "????x");
}

TEST(TextConversion, TooSmallBufferFails) {
  char ansi[4] = {'z', 'z', 'z', 'z'};
  EXPECT_EQ(wide_to_ansi(u"abcd", ansi, 4), 0);  // the terminator does not fit
  EXPECT_EQ(wide_to_ansi(u"abc", ansi, 4), 4);
  EXPECT_EQ(wide_to_ansi(u"abcd", nullptr, 0), 5);  // a size query
  char16_t wide[3];
  EXPECT_EQ(ansi_to_wide("abc", wide, 3), 0);
  EXPECT_EQ(ansi_to_wide("ab", wide, 3), 3);
  EXPECT_EQ(std::u16string(wide), u"ab");
}

TEST(TextConversion, Utf8) {
  EXPECT_EQ(utf8_to_wide("a\xc3\xa6\xe2\x82\xac\xf0\x9f\x98\x80"), u"a\u00e6\u20ac\U0001F600");
  EXPECT_EQ(wide_to_utf8(u"a\u00e6\u20ac\U0001F600"), "a\xc3\xa6\xe2\x82\xac\xf0\x9f\x98\x80");
  // Malformed input: stray continuation, cut-off sequence, overlong form, lone surrogate.
  EXPECT_EQ(utf8_to_wide("\x80x"), u"\ufffdx");
  EXPECT_EQ(utf8_to_wide("x\xe2\x82"), u"x\ufffd\ufffd");
  EXPECT_EQ(utf8_to_wide("\xc0\xaf"), u"\ufffd");
  EXPECT_EQ(wide_to_utf8(std::u16string(1, char16_t(0xDC00))), "\xef\xbf\xbd");
}

// A pair is one code point only when a low half follows the high half; anything else is
// a lone surrogate that comes back as itself, and never swallows the unit after it.
TEST(TextConversion, SurrogatePairsNeedBothHalves) {
  struct pair_case {
    std::u16string text;
    std::u32string code_points;
  } cases[] = {
      {u"\U0001F600", U"\U0001F600"},
      {u"a\xD83D\xDE00z", U"a\U0001F600z"},
      {u"\xD83D" u"A", U"\xD83D" U"A"},         // high half, then no low half
      {u"\xD83D\xD83D\xDE00", U"\xD83D\U0001F600"},  // two highs: the second pairs
      {u"\xDE00\xD83D", U"\xDE00\xD83D"},       // low before high
      {u"\xD83D", U"\xD83D"},                   // cut off at the end
  };
  for (const pair_case& c : cases) {
    std::u32string seen;
    for (size_t i = 0; i < c.text.size();) seen += next_code_point(c.text, &i);
    EXPECT_EQ(seen, c.code_points) << wide_to_utf8(c.text);
  }
  EXPECT_EQ(wide_to_utf8(u"\xD83D" u"A"), "\xef\xbf\xbd" "A");
  char ansi[4];
  ASSERT_EQ(wide_to_ansi(u"\xD83D" u"A", ansi, sizeof ansi), 3);
  EXPECT_STREQ(ansi, "?A");
}
