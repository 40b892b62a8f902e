// The program's command line.
#include <gtest/gtest.h>

#include <vector>

#include "shell/command_line.h"

namespace {

int parse(std::vector<const char*> args) {
  args.insert(args.begin(), "orvin-rd");
  return parse_command_line(static_cast<int>(args.size()), const_cast<char**>(args.data()));
}

}  // namespace

TEST(CommandLine, EveryOption) {
  ASSERT_EQ(parse({"10.0.0.5:3390", "--user", "anna", "--headless", "--registry", "/tmp/r.reg",
                   "--snapshot", "s.png", "--exit-after", "20", "--type", "h\xc3\xa6j",
                   "--keyboard", "2", "--fullscreen"}),
            1);
  EXPECT_EQ(command_line.host, "10.0.0.5:3390");
  EXPECT_EQ(command_line.user, "anna");
  EXPECT_EQ(command_line.headless, 1);
  EXPECT_EQ(command_line.registry, "/tmp/r.reg");
  EXPECT_EQ(command_line.snapshot, "s.png");
  EXPECT_EQ(command_line.exit_after, 20);
  EXPECT_EQ(command_line.type_text, "h\xc3\xa6j");
  EXPECT_EQ(command_line.keyboard, 2);
  EXPECT_EQ(command_line.fullscreen, 1);

  ASSERT_EQ(parse({}), 1);  // defaults, also after a full parse
  EXPECT_EQ(command_line.host, "");
  EXPECT_EQ(command_line.keyboard, -1);
  EXPECT_EQ(command_line.exit_after, 0);
  EXPECT_EQ(command_line.headless, 0);
}

TEST(CommandLine, Refusals) {
  const std::vector<std::vector<const char*>> bad = {
      {"--bogus"},          {"--user"},           {"--keyboard", "3"}, {"--keyboard", "x"},
      {"--exit-after", "0"}, {"--exit-after", "5s"}, {"a", "b"},        {"--snapshot"},
  };
  for (const auto& args : bad) EXPECT_EQ(parse(args), 0) << args[0];
}
