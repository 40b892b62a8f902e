// SPDX-License-Identifier: Apache-2.0
// The server text split into host and port, and every way it can fail to name a server.
#include "net/host_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A text without a port gets 3389, an IPv6 address keeps its brackets in the host, and a port is
// read as decimal even with a leading zero, so 03390 gives 3390.
TEST(HostText, SplitsIntoHostAndPort) {
  const struct {
    const char* text;
    const char* host;
    int port;
  } cases[] = {
      {"server", "server", 3389},
      {"10.0.0.5:3390", "10.0.0.5", 3390},
      {"host.example:1", "host.example", 1},
      {"host:65535", "host", 65535},
      {"host:03390", "host", 3390},
      {"[::1]", "[::1]", 3389},
      {"[::1]:3389", "[::1]", 3389},
      {"[fe80::1%eth0]:4000", "[fe80::1%eth0]", 4000},
      {"[2001:db8::7]:22", "[2001:db8::7]", 22},
  };
  for (const auto& c : cases) {
    // Neither "x" nor -1 is expected by a row, so a parse that reports success without writing an
    // output fails here.
    char host[HOST_NAME_SIZE] = "x";
    int port = -1;
    ASSERT_EQ(parse_host_text(c.text, host, &port), HOST_TEXT_OK) << c.text;
    EXPECT_STREQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

// Some rows also fix which fault is reported: "fe80::1:3389" ends like a port, but several colons
// without brackets give the bracket fault, not a port of 3389.
TEST(HostText, RefusesWhatNamesNoServerExactly) {
  // One character too many: HOST_NAME_SIZE letters leave no room for the terminating null.
  const std::string long_name(HOST_NAME_SIZE, 'h');
  const struct {
    std::string text;
    host_text_fault fault;
  } cases[] = {
      {"", HOST_TEXT_NO_HOST},
      {":3389", HOST_TEXT_NO_HOST},
      {"[]:3389", HOST_TEXT_NO_HOST},
      {"127.0.0.1 x:3644", HOST_TEXT_SPACE},
      {"host\t", HOST_TEXT_SPACE},
      {"ho\x01st", HOST_TEXT_BAD_CHARACTER},
      {"h\xc3\xb6st", HOST_TEXT_BAD_CHARACTER},
      {"host:", HOST_TEXT_BAD_PORT},
      {"host:abc", HOST_TEXT_BAD_PORT},
      {"host:0", HOST_TEXT_BAD_PORT},
      {"host:65536", HOST_TEXT_BAD_PORT},
      {"host:123456", HOST_TEXT_BAD_PORT},
      {"host:-1", HOST_TEXT_BAD_PORT},
      {"host:+1", HOST_TEXT_BAD_PORT},
      {"host:33x", HOST_TEXT_BAD_PORT},
      {"[::1]:", HOST_TEXT_BAD_PORT},
      {"::1", HOST_TEXT_BRACKETS},
      {"fe80::1:3389", HOST_TEXT_BRACKETS},
      {"[::1", HOST_TEXT_BRACKETS},
      {"[::1]3389", HOST_TEXT_BRACKETS},
      {"[::1]]", HOST_TEXT_BRACKETS},
      {long_name, HOST_TEXT_TOO_LONG},
  };
  for (const auto& c : cases) {
    char host[HOST_NAME_SIZE];
    int port = 0;
    EXPECT_EQ(parse_host_text(c.text.c_str(), host, &port), c.fault) << c.text;
  }
  char host[HOST_NAME_SIZE];
  int port = 0;
  // Dropping one letter leaves HOST_NAME_SIZE - 1, which with the null fills the buffer exactly.
  EXPECT_EQ(parse_host_text(long_name.substr(1).c_str(), host, &port), HOST_TEXT_OK)
      << "the longest host that fits";
}

}  // namespace
