// Network availability before each connection attempt: the device's own address, the
// connection manager when there is none, and the start of the attempt. UI thread only.
#pragma once

#include <cstdint>

constexpr int LOCAL_ADDRESS_SIZE = 16;  // "255.255.255.255" and the terminator

// The request handed to the connection manager module's "ConnMgrEstablishConnectionSync":
// 64 bytes of 32-bit fields, all 0 except size, params, priority and the destination.
struct connmgr_connection_info {
  uint32_t size;
  uint32_t params;    // CONNMGR_PARAM_GUIDDESTNET
  uint32_t flags;
  uint32_t priority;  // CONNMGR_PRIORITY_USERINTERACTIVE
  uint32_t exclusive;
  uint32_t disabled;
  uint8_t destination[16];  // the Internet destination network, as a GUID in memory order
  uint32_t window;
  uint32_t message;
  uint32_t lparam;
  uint32_t max_cost;
  uint32_t min_receive_bandwidth;
  uint32_t max_connection_latency;
};
static_assert(sizeof(connmgr_connection_info) == 64);

// The module's entry points. establish returns a negative value on failure (it blocks up
// to timeout_ms); status fills *status.
using connmgr_establish_sync = int32_t (*)(const connmgr_connection_info* info, void** handle,
                                           uint32_t timeout_ms, uint32_t* status);
using connmgr_connection_status = int32_t (*)(void* handle, uint32_t* status);

// Writes the first non-loopback IPv4 address as dotted text into out (at least
// LOCAL_ADDRESS_SIZE bytes, emptied first; may be null). 1 when it wrote one, and also
// after it brought a connection up through the connection manager (asked at most once);
// 0 otherwise, which includes a found address with no output.
int find_local_address(char* out);
// Shows the address as two status lines when there is one, sets client_name from the host
// name, and starts the connection to host_text ("host[:port]").
void begin_connection_attempt(const char* host_text);
