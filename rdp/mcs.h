// SPDX-License-Identifier: Apache-2.0
// MCS (T.125) connection and domain PDUs with the GCC (T.124) client data, and the MCS
// send-data framing every later PDU travels on. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rdp/connection.h"
#include "wire/stream.h"

constexpr uint16_t IO_CHANNEL = 1003;

// Builds the GCC client data into gcc_stream and asks for the TCP connection to
// host_text ("host[:port]"). Returns 1. Called by the connection attempt.
int start_connection(const char* host_text);
// Tells the server the user ends the session (before the X.224 disconnect request).
void mcs_disconnect_ultimatum();
// The keyboard layout announced for a server keyboard (session_opts.server_keyboard: 0 US
// International 0x00020409, 1 English (US) 0x409, 2 Danish 0x406; any other number as 0).
uint32_t keyboard_layout(int server_keyboard);
// The bits per pixel the core data announces for colour_depth: 8, 15, 16 or 24 (any
// other depth is announced as 8).
int32_t offered_colour_depth();
// Writes the 259-byte GCC client data at s.cursor and sets end.
void gcc_client_data(stream& s);

// The session driver's phases. Each reader takes at most one packet: RECEIVE_INCOMPLETE
// changes nothing, RECEIVE_REJECTED has removed a packet of the wrong kind, RECEIVE_BROKEN
// comes from the X.224 framing.
void mcs_connect_initial(stream& gcc);
// Also sets up security from the server data: check security_ready() after it is whole.
receive_result mcs_connect_response();
void mcs_erect_domain();
void mcs_attach_user();
receive_result mcs_attach_confirm();  // sets mcs_user_id when the confirm carries it
void mcs_join_channel(uint16_t channel);
receive_result mcs_join_confirm();

// x224_begin(length + 8) with the 8-byte send-data header reserved at mcs_mark.
stream& mcs_begin_data(unsigned length);
// Fills the send-data request header at mcs_mark and sends through X.224.
void mcs_send_data(stream& s, uint16_t channel);
// One send-data indication: in_stream positioned at its user data.
receive_result mcs_receive_data();

// BER pieces of the connect PDUs.
void ber_put_header(stream& s, unsigned tag, unsigned length);
void ber_put_integer(stream& s, unsigned value);
void ber_put_domain_parameters(stream& s, unsigned channels, unsigned users, unsigned tokens,
                               unsigned pdu_size);
// Reads a tag and a length; 0 when the tag differs or the stream ran out.
int ber_get_header(stream& s, unsigned tag, unsigned* length);

// Writes n + 2 bytes: the first n / 2 + 1 bytes of text each followed by a zero byte (no
// code-page conversion). text must hold at least n / 2 + 1 bytes.
void put_wide_text(stream& s, const char* text, size_t n);
