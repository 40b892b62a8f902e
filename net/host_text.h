// SPDX-License-Identifier: Apache-2.0
// The server text a user types: "host", "host:port", "[IPv6]" or "[IPv6]:port". The host
// keeps its brackets wherever it is shown or remembered (status lines, known servers); only
// the address lookup takes them off.
#pragma once

#include <cstddef>

constexpr int DEFAULT_RDP_PORT = 3389;
constexpr size_t HOST_NAME_SIZE = 256;  // a host with its terminator, as net_state keeps it

enum host_text_fault : int {
  HOST_TEXT_OK = 0,
  HOST_TEXT_NO_HOST,       // nothing before the port, or nothing at all
  HOST_TEXT_SPACE,         // a blank inside
  HOST_TEXT_BAD_CHARACTER,  // a control character or one outside ASCII
  HOST_TEXT_BAD_PORT,      // after the colon: not a number from 1 to 65535
  HOST_TEXT_BRACKETS,      // an IPv6 address without its brackets, or brackets not closed
  HOST_TEXT_TOO_LONG,      // a host that does not fit HOST_NAME_SIZE
};

// Splits text into host (brackets kept) and port (DEFAULT_RDP_PORT when none is named).
// HOST_TEXT_OK, or the first fault found; host and port are then left unspecified.
host_text_fault parse_host_text(const char* text, char (&host)[HOST_NAME_SIZE], int* port);
