// SPDX-License-Identifier: Apache-2.0
// What a later start hands to the running copy: its server text and user name as two lines,
// read back as they were; any other text is no request of ours.
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(instance_request, IsTwoLinesReadBackAsSent) {
  const struct {
    instance_request request;
    std::string text;
  } cases[] = {
      {{"", ""}, "\n\n"},
      {{"[::1]:3390", "anna b"}, "[::1]:3390\nanna b\n"},
      {{"", "bob"}, "\nbob\n"},
      {{"h\xc3\xa9te:1", ""}, "h\xc3\xa9te:1\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(instance_request_text(c.request), c.text);
    instance_request back{"left", "over"};
    ASSERT_EQ(instance_request_from(c.text, &back), 1) << c.text;
    EXPECT_EQ(back, c.request) << c.text;
  }
}

TEST(instance_request, AnyOtherTextIsRefused) {
  for (const char* text : {"", "\n", "host", "host\nuser", "a\nb\nc\n", "a\nb\nc", "\n\n\n"}) {
    instance_request out{"left", "over"};
    EXPECT_EQ(instance_request_from(text, &out), 0) << text;
    EXPECT_EQ(out, (instance_request{"left", "over"})) << text;
  }
}

}  // namespace
