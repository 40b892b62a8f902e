// The program's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_line.h"

namespace {

// Puts a program name in front, as the parser gets its arguments in the form of main. The vector
// is taken by value, so this insert leaves the caller's list alone: parse({"--help"}) calls the
// parser with a count of 2. Results are read from the global command_line afterwards.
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
  // The two bytes c3 a6 are one UTF-8 character, and the value must arrive byte for byte. The hex
  // escape ends before the j because j is not a hex digit.
  EXPECT_EQ(command_line.type_text, "h\xc3\xa6j");
  EXPECT_EQ(command_line.keyboard, 2);
  EXPECT_EQ(command_line.fullscreen, 1);

  ASSERT_EQ(parse({}), 1);  // defaults, also after a full parse
  EXPECT_EQ(command_line.host, "");
  // -1 stands for no choice, since 0 is itself a valid keyboard.
  EXPECT_EQ(command_line.keyboard, -1);
  // 0 can serve as the default because "--exit-after 0" is refused below.
  EXPECT_EQ(command_line.exit_after, 0);
  EXPECT_EQ(command_line.headless, 0);
}

TEST(CommandLine, Refusals) {
  // Covers unknown options, missing values, numbers outside their range or in another notation, a
  // second host and a port over 65535. 0.0001 is refused while 0.001 is accepted in the next test.
  const std::vector<std::vector<const char*>> bad = {
      {"--bogus"},          {"--user"},           {"--keyboard", "3"}, {"--keyboard", "x"},
      {"--exit-after", "0"}, {"--exit-after", "5s"}, {"a", "b"},        {"--snapshot"},
      {"--exit-after", "-1"}, {"--exit-after", "0.0001"}, {"--exit-after", "1e3"},
      {"--exit-after", "inf"}, {"--exit-after", "0x10"}, {"--exit-after", "."},
      {"--help=1"},         {"host:70000"},       {"host:65536"},
  };
  for (const auto& args : bad) EXPECT_EQ(parse(args), 0) << args[0];
}

TEST(CommandLine, ExitAfterTakesFractionsOfASecond) {
  struct { const char* text; double seconds; } cases[] = {
      {"0.5", 0.5}, {"20", 20}, {"1.25", 1.25}, {".75", 0.75}, {"0.001", 0.001}};
  for (auto c : cases) {
    ASSERT_EQ(parse({"--exit-after", c.text}), 1) << c.text;
    EXPECT_DOUBLE_EQ(command_line.exit_after, c.seconds) << c.text;
  }
}

TEST(CommandLine, HelpAndVersionAreFlags) {
  ASSERT_EQ(parse({"--help"}), 1);
  EXPECT_EQ(command_line.help, 1);
  EXPECT_EQ(command_line.version, 0);
  // The second parse must also clear the help flag left by the first.
  ASSERT_EQ(parse({"--version", "host"}), 1);
  EXPECT_EQ(command_line.version, 1);
  EXPECT_EQ(command_line.help, 0);
  EXPECT_EQ(program_version_text(), "Orvin RD 1.2\n");
}

// The usage is made from the option table: each option shows with its value's name.
TEST(CommandLine, UsageNamesEveryOption) {
  std::string usage = command_line_usage();
  // Searching backwards from position 0 can match only there, so this tests the beginning of the
  // text.
  EXPECT_EQ(usage.rfind("usage: orvin-rd ", 0), 0u);
  // The search text, such as "\n  --user NAME ", asks for a line of its own, an indent of two and
  // a blank after the value's name.
  for (const char* o : {"HOST[:PORT]", "--user NAME", "--headless", "--registry FILE",
                        "--snapshot FILE.png", "--exit-after SECONDS", "--type TEXT",
                        "--keyboard 0|1|2", "--fullscreen", "--help", "--version"})
    EXPECT_NE(usage.find(std::string("\n  ") + o + " "), std::string::npos) << o;
  EXPECT_EQ(usage.back(), '\n');
}
