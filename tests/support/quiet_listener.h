// SPDX-License-Identifier: Apache-2.0
// A loopback listener that takes connections and never answers: a connection attempt to it
// neither fails nor gets anywhere. Test support.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The listening descriptor on 127.0.0.1 (AF_INET) or ::1 (AF_INET6), on a port the kernel
// chose (in *port); -1 on failure, as on a machine without IPv6 loopback.
inline int quiet_listener(int* port, int family = AF_INET) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage a{};
  socklen_t size = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&a)->sin6_family = AF_INET6;
    reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr = in6addr_loopback;
  } else {
    reinterpret_cast<sockaddr_in*>(&a)->sin_family = AF_INET;
    reinterpret_cast<sockaddr_in*>(&a)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  sockaddr* any = reinterpret_cast<sockaddr*>(&a);
  if (fd < 0 || bind(fd, any, size) != 0 || listen(fd, 1) != 0 || getsockname(fd, any, &size) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  return fd;
}
