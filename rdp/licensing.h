// SPDX-License-Identifier: Apache-2.0
// The client side of the licensing exchange that may follow the client info PDU: a new
// license request for a license request, the response to a platform challenge, and the
// end of licensing on a valid-client alert, a license, or the first share-control PDU.
// UI thread only.
#pragma once

#include <cstdint>

#include "rdp/connection.h"
#include "wire/stream.h"


// Called by client_info: licensing may begin; user is the logon's user name.
void licensing_begin(const char* user);
// Called by secure_receive with a licensing PDU, cursor after its security header.
// Answers what needs an answer; never fails, a malformed PDU is ignored. The secret of a
// new license request is sealed to the connection's accepted key (security_state's
// server_key) only: a license request whose certificate holds another key is not answered.
void licensing_receive(stream& s);
// Called by secure_receive for the first packet that is not a licensing PDU.
void licensing_end();
