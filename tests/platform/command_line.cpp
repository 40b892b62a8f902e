// SPDX-License-Identifier: Apache-2.0
// The program's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/server_host_text.h"

namespace {

// Feeds argument lists to parse_command_line and checks the global command_line it fills, or the
// refusal text it hands back. parse() puts the program name in front, so a test lists just the
// user's arguments and reads command_line straight afterwards, before another parse replaces it. A
// result of 1 means accepted, 0 refused. The tables pin exact message wording and value sets, so a
// change to an option needs its row changed too.
int parse(std::vector<const char*> args) {
  args.insert(args.begin(), "orvin-rd");
  return parse_command_line(static_cast<int>(args.size()), const_cast<char**>(args.data()));
}

}  // namespace

TEST(CommandLine, EveryOption) {
  // Each value is an argument of its own here. The two escaped bytes are one UTF-8 letter and must
  // arrive unchanged; the hex escape stops at j because j is no hex digit.
  ASSERT_EQ(parse({"10.0.0.5:3390", "--user", "anna", "--headless", "--registry", "/tmp/r.reg",
                   "--snapshot", "s.png", "--exit-after", "20", "--type", "h\xc3\xa6j",
                   "--keyboard", "2", "--fullscreen", "--depth", "15", "--size", "1366x768"}),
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
  EXPECT_EQ(command_line.depth, 15);
  EXPECT_EQ(command_line.size, "1366x768");  // the text: the connection takes the width down

  ASSERT_EQ(parse({}), 1);  // defaults, also after a full parse
  EXPECT_EQ(command_line.host, "");
  // The default is -1 because 0 is a keyboard a user can choose. Depth and exit_after can use 0
  // for "not given", since a given 0 is refused.
  EXPECT_EQ(command_line.keyboard, -1);
  EXPECT_EQ(command_line.depth, 0);
  EXPECT_EQ(command_line.size, "");
  EXPECT_EQ(command_line.exit_after, 0);
  EXPECT_EQ(command_line.headless, 0);
}

TEST(CommandLine, Refusals) {
  // Several rows are numbers to strtod but not to this option: 1e3, inf and 0x10. The limits are
  // tight: 65536 is one past the highest port, and 0.0001 is refused where 0.001 is taken.
  const std::vector<std::vector<const char*>> bad = {
      {"--bogus"},          {"--user"},           {"--keyboard", "3"}, {"--keyboard", "x"},
      {"--exit-after", "0"}, {"--exit-after", "5s"}, {"a", "b"},        {"--snapshot"},
      {"--exit-after", "-1"}, {"--exit-after", "0.0001"}, {"--exit-after", "1e3"},
      {"--exit-after", "inf"}, {"--exit-after", "0x10"}, {"--exit-after", "."},
      {"--help=1"},         {"host:70000"},       {"host:65536"},
      {"--depth", "32"},    {"--depth", "12"},    {"--depth", "0"},   {"--depth", "24bpp"},
      {"--size", "100x100"}, {"--size", "big"},   {"--size", "5000x600"},
  };
  // Every row has at least one argument, so args[0] exists; it merely labels a failure.
  for (const auto& args : bad) EXPECT_EQ(parse(args), 0) << args[0];
}

// The message names the argument that was not understood, and says what is wrong with it.
TEST(CommandLine, ARefusalNamesTheArgument) {
  // An unknown option is quoted without its value, so --bogus=1 and --bogus read alike. For a
  // known option the refused value is quoted, and the accepted ones follow in parentheses.
  const struct {
    std::vector<const char*> args;
    const char* fault;
  } cases[] = {
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"--bogus=1"}, "unknown option \"--bogus\""},
      {{"-h"}, "unknown option \"-h\""},
      {{"--user"}, "--user needs a value (NAME)"},
      {{"--keyboard", "3"}, "--keyboard does not take \"3\" (0|1|2)"},
      {{"--depth", "32"}, "--depth does not take \"32\" (8|15|16|24)"},
      {{"--size", "100x100"}, "--size does not take \"100x100\" (WxH|window)"},
      {{"--exit-after=5s"}, "--exit-after does not take \"5s\" (SECONDS)"},
      {{"--help=1"}, "--help takes no value"},
      {{"a", "b"}, "a second server \"b\" after \"a\""},
      {{"127.0.0.1 x:3644"}, "\"127.0.0.1 x:3644\": The server name must not contain a space"},
      {{"host:abc"}, "\"host:abc\": The port must be a number from 1 to 65535."},
      {{"host:"}, "\"host:\": The port must be a number from 1 to 65535."},
      {{"::1"}, "\"::1\": An IPv6 address goes in brackets, as in [::1]:3389"},
      {{""}, "\"\": No server name was given"},
      {{"--replay", "t", "h"}, "--replay shows a trace: no server with it"},
      {{"--replay-fast"}, "--replay-fast needs --replay"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "orvin-rd");
    // Declared inside the loop, so a text left by one row cannot satisfy the next. parse() is not
    // used because it has no way to pass this third argument.
    std::string fault;
    EXPECT_EQ(parse_command_line(static_cast<int>(args.size()), const_cast<char**>(args.data()),
                                 &fault),
              0);
    EXPECT_EQ(fault, c.fault);
  }
  // ":3389" is five characters, so the whole text is exactly HOST_TEXT_CHARS long and the port
  // counts towards the limit. One more h goes over it.
  std::string long_host(HOST_TEXT_CHARS - 5, 'h');
  EXPECT_EQ(parse({(long_host + ":3389").c_str()}), 1) << "59 characters fit";
  EXPECT_EQ(parse({(long_host + "h:3389").c_str()}), 0) << "60 are refused, never cut";
}

// "--name=value" for every option with a value; "--" ends the options.
TEST(CommandLine, JoinedValuesAndTheEndOfTheOptions) {
  // The name ends at the first equals sign, so the registry path keeps its own. "--type=" gives an
  // empty value and is accepted, unlike a bare "--user".
  ASSERT_EQ(parse({"--user=bob", "--registry=/tmp/a=b.reg", "--exit-after=0.5", "--keyboard=1",
                   "--type=", "--snapshot=s.png", "--record=r.trace"}),
            1);
  EXPECT_EQ(command_line.user, "bob");
  EXPECT_EQ(command_line.registry, "/tmp/a=b.reg");
  EXPECT_EQ(command_line.exit_after, 0.5);
  EXPECT_EQ(command_line.keyboard, 1);
  EXPECT_EQ(command_line.type_text, "");
  EXPECT_EQ(command_line.snapshot, "s.png");
  EXPECT_EQ(command_line.record, "r.trace");
  // Options before the "--" still count; what follows is a server even when it spells an option.
  ASSERT_EQ(parse({"--headless", "--", "--user"}), 1);
  EXPECT_EQ(command_line.host, "--user") << "after --, a server text";
  EXPECT_EQ(command_line.user, "");
  EXPECT_EQ(command_line.headless, 1);
}

// The server text as the connect dialog takes it: trimmed, IPv6 in brackets.
TEST(CommandLine, ServerTexts) {
  // Outer blanks go, while brackets, zone and port stay in the text.
  const struct {
    const char* arg;
    const char* host;
  } cases[] = {{" 10.0.0.5 ", "10.0.0.5"},
               {"[::1]:3389", "[::1]:3389"},
               {"[fe80::1%eth0]", "[fe80::1%eth0]"},
               {"server.example:3390", "server.example:3390"}};
  for (const auto& c : cases) {
    ASSERT_EQ(parse({c.arg}), 1) << c.arg;
    EXPECT_EQ(command_line.host, c.host);
  }
}

TEST(CommandLine, ExitAfterTakesFractionsOfASecond) {
  // A leading point is enough (.75), though a point alone is refused above.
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
  // The second parse must also clear help from the first. A server beside the flag is allowed.
  ASSERT_EQ(parse({"--version", "host"}), 1);
  EXPECT_EQ(command_line.version, 1);
  EXPECT_EQ(command_line.help, 0);
  EXPECT_EQ(program_version_text(), "Orvin RD 1.2\n");
}

// The usage is made from the option table: each option shows with its value's name.
TEST(CommandLine, UsageNamesEveryOption) {
  std::string usage = command_line_usage();
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(usage.rfind("usage: orvin-rd ", 0), 0u);
  // The search wants a new line, two blanks, the option and a blank, so a mention in the middle of
  // another line does not count.
  for (const char* o : {"HOST[:PORT]", "--user NAME", "--headless", "--registry FILE",
                        "--snapshot FILE.png", "--exit-after SECONDS", "--type TEXT",
                        "--keyboard 0|1|2", "--depth 8|15|16|24", "--size WxH|window", "--fullscreen", "--help", "--version"})
    EXPECT_NE(usage.find(std::string("\n  ") + o + " "), std::string::npos) << o;
  EXPECT_EQ(usage.back(), '\n');
}
