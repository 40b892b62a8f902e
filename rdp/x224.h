// SPDX-License-Identifier: Apache-2.0
// TPKT / X.224 class 0 framing, the fast-path framing that shares its first byte, and the
// cutting of whole packets out of the reassembly buffer into in_stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rdp/connection.h"
#include "wire/stream.h"

// out_stream_begin(length + 7) with the TPKT and X.224 data header reserved at x224_mark.
stream& x224_begin(unsigned length);
// Fills the header at x224_mark and transmits data..end.
void x224_send(stream& s);
// net_send while the connection is active and connected; otherwise dropped silently.
void stream_transmit(stream& s);
void x224_connection_request(const char* cookie);
void x224_disconnect_request();

// Without a stream (null): copies the 4-byte header into in_stream, removes nothing. With
// in_stream: appends count body bytes and removes header and body from the buffer.
receive_result reassembly_take(stream* s, unsigned count);
// Packets are taken out of the reassembly buffer only while session_active
// (rdp/connection.h) is 1.

// The length of the packet whose first have bytes are head, TPKT or fast-path, and the size
// of its length header: 0 while more bytes are needed to tell, -1 for a stream that cannot
// be framed (first byte with low bits 01 or 10, a length below 4, or a packet that can never
// fit the reassembly buffer). The one framing rule of both threads.
int x224_packet_length(const uint8_t* head, size_t have, unsigned* header_size);

// The next whole packet in in_stream: a TPKT packet (RECEIVE_WHOLE, with its TPDU code)
// or a fast-path packet (RECEIVE_FASTPATH, the cursor just after its length, its header
// byte in x224_fastpath_header), handed back to the caller. RECEIVE_BROKEN for a stream
// that cannot be framed (first byte with low bits 01 or 10, a length below 4, or a packet
// that can never fit the reassembly buffer).
receive_result x224_receive(uint8_t* code);
// x224_receive; a TPDU other than data (0xF0) is RECEIVE_REJECTED.
receive_result x224_receive_data();
// x224_receive with fast-path packets taken out and dropped (the connection sequence,
// before the session runs).
receive_result x224_receive_slow_path(uint8_t* code);
// A new connection's framing: the reassembly buffer empty, the two streams empty in their
// 4096-byte areas.
void framing_reset();
// Splits the server text (net/host_text.h) and requests the connection; gives the two
// streams their 4096-byte areas. 1, or 0 (nothing requested) for a text that names no
// server.
int connect_to_host_text(const char* text);
// Splits the server text as connect_to_host_text does and opens that connection ahead
// (net_open_ahead) with the connection request for cookie sent as soon as it is made; the
// x224_connection_request of the connection that adopts it then sends nothing. Nothing
// for a text that names no server.
void open_ahead_to_host_text(const char* text, const char* cookie);
