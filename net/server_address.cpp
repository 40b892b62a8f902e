// SPDX-License-Identifier: Apache-2.0
// Looking up the server's address. The lookup asks for either family and picks one, so a
// server known only by an IPv6 address is reached while IPv4-only names behave as before.
#include "net/server_address.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

#include "net/host_text.h"

namespace {

// The host as the resolver takes it: the brackets of an IPv6 address taken off.
int bare_host(const char* host, char (&out)[HOST_NAME_SIZE], int* numeric) {
  size_t length = std::strlen(host);
  *numeric = host[0] == '[';
  if (!*numeric) {
    if (length >= sizeof out) return 0;
    std::memcpy(out, host, length + 1);
    return 1;
  }
  if (length < 3 || host[length - 1] != ']') return 0;
  std::memcpy(out, host + 1, length - 2);
  out[length - 2] = 0;
  return 1;
}

const addrinfo* preferred(const addrinfo* list) {
  for (const addrinfo* a = list; a; a = a->ai_next)
    if (a->ai_family == AF_INET) return a;
  for (const addrinfo* a = list; a; a = a->ai_next)
    if (a->ai_family == AF_INET6) return a;
  return nullptr;
}

}  // namespace

int server_address(const char* host, int port, server_address_record* out) {
  *out = server_address_record{};
  char name[HOST_NAME_SIZE];
  int numeric = 0;
  if (!bare_host(host, name, &numeric) || !name[0]) return 0;
  addrinfo hints{};
  hints.ai_family = numeric ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (numeric ? AI_NUMERICHOST : 0);
  std::string service = std::to_string(port);
  addrinfo* list = nullptr;
  if (getaddrinfo(name, service.c_str(), &hints, &list) != 0) return 0;
  const addrinfo* chosen = preferred(list);
  if (chosen && chosen->ai_addrlen <= sizeof out->address) {
    std::memcpy(&out->address, chosen->ai_addr, chosen->ai_addrlen);
    out->length = chosen->ai_addrlen;
  }
  freeaddrinfo(list);
  return out->length != 0;
}
