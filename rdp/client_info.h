// The client info PDU that logs on. UI thread only.
#pragma once

#include <cstdint>

// Sends the client info PDU (signed and encrypted on the I/O channel) with the five
// NUL-terminated 8-bit texts; the logon step passes flags 0x33. A user name longer than
// 39 bytes is cut at 39. Also lets licensing begin for that user.
void client_info(uint32_t flags, const char* domain, const char* user, const char* password,
                 const char* shell, const char* directory);
