// SPDX-License-Identifier: Apache-2.0
// The address a connection goes to: the host of a server text (net/host_text.h) looked up
// for IPv4 and IPv6. Worker thread (the lookup may wait for a name server).
#pragma once

#include <sys/socket.h>

struct server_address_record {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family() const { return address.ss_family; }
};

// The address of host and port. A bracketed host is an IPv6 address, zone included
// ("[fe80::1%eth0]"); a name with addresses of both kinds is reached over IPv4, as it always
// was. 0 when the host is not found.
int server_address(const char* host, int port, server_address_record* out);
