// SPDX-License-Identifier: Apache-2.0
// The length of a packet from its first bytes, in either framing that shares the first
// byte: TPKT (low bits 11, a 16-bit big-endian length in bytes 2..3) or fast path (low
// bits 00, a length of one byte, or two with the top bit of the first set).
#pragma once

#include <cstddef>
#include <cstdint>

// The whole packet's length and the size of its length header (in *header_size, if not
// null) from the first have bytes of head: 0 while more bytes are needed to tell, -1 for
// bytes that cannot be framed (first byte with low bits 01 or 10, a length below 4, or a
// length above limit, which could never complete).
int packet_length(const uint8_t* head, size_t have, unsigned* header_size, unsigned limit);
