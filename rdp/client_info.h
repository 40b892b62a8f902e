// SPDX-License-Identifier: Apache-2.0
// The client info PDU that logs on. UI thread only.
#pragma once

#include <cstdint>

constexpr uint32_t INFO_AUTOLOGON = 0x00000008;

// Sends the client info PDU (signed and encrypted on the I/O channel) with the five
// NUL-terminated 8-bit texts; the logon step passes flags 0x33. A user name or password
// longer than 39 bytes is cut at 39. A non-empty password goes in with INFO_AUTOLOGON
// added to flags, so a server that honours it logs on without its logon screen; with an
// empty one the PDU is as it always was. Only the PDU's own copy of the password is made
// here, and it is wiped (the stream's by the encryption). Also lets licensing begin for
// that user.
void client_info(uint32_t flags, const char* domain, const char* user, const char* password,
                 const char* shell, const char* directory);
