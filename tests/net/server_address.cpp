// SPDX-License-Identifier: Apache-2.0
// The address a server text's host is looked up to: IPv4 as before, IPv6 in brackets with
// its zone, and what is not found.
#include "net/server_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>

#include <string>

namespace {

// The address as text, "family address port scope".
std::string shown(const server_address_record& a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.family() == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(&a.address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return std::string("4 ") + text + " " + std::to_string(ntohs(in->sin_port));
  }
  auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a.address);
  inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
  return std::string("6 ") + text + " " + std::to_string(ntohs(in6->sin6_port)) + " " +
         std::to_string(in6->sin6_scope_id);
}

TEST(ServerAddress, IPv4AndIPv6InBrackets) {
  const std::string loopback_index = std::to_string(if_nametoindex("lo"));
  const struct {
    const char* host;
    std::string address;
  } cases[] = {
      {"127.0.0.1", "4 127.0.0.1 3390"},
      {"192.0.2.3", "4 192.0.2.3 3390"},
      {"localhost", "4 127.0.0.1 3390"},  // both kinds: IPv4, as always
      {"[::1]", "6 ::1 3390 0"},
      {"[2001:db8::7]", "6 2001:db8::7 3390 0"},
      {"[fe80::1%lo]", "6 fe80::1 3390 " + loopback_index},
  };
  for (const auto& c : cases) {
    server_address_record a;
    ASSERT_EQ(server_address(c.host, 3390, &a), 1) << c.host;
    EXPECT_EQ(shown(a), c.address) << c.host;
    EXPECT_EQ(a.length, a.family() == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
  }
}

TEST(ServerAddress, WhatIsNotAnAddressIsNotFound) {
  for (const char* host : {"", "[]", "[::1", "[127.0.0.1]", "[host.example]",
                           "orvin-rd-test.invalid", "[fe80::1%no-such-interface]"}) {
    server_address_record a;
    EXPECT_EQ(server_address(host, 3390, &a), 0) << host;
    EXPECT_EQ(a.length, 0u) << host;
  }
}

}  // namespace
