// SPDX-License-Identifier: Apache-2.0
// Network availability before each connection attempt: the device's own address, the
// connection manager when there is none, and the start of the attempt. UI thread only.
#pragma once

#include <cstdint>

#include "platform/modules/module_api.h"

constexpr int LOCAL_ADDRESS_SIZE = 16;  // "255.255.255.255" and the terminator

// Writes the first non-loopback IPv4 address as dotted text into out (at least
// LOCAL_ADDRESS_SIZE bytes, emptied first; may be null). 1 when it wrote one, and also
// after it brought a connection up through the connection manager (asked at most once);
// 0 otherwise, which includes a found address with no output.
int find_local_address(char* out);
// Shows the address as two status lines when there is one, sets the client name
// (session_opts) from the host name, and starts the connection to host_text ("host[:port]").
void begin_connection_attempt(const char* host_text);
