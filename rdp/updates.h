// SPDX-License-Identifier: Apache-2.0
// The running session's receiving side: share-control dispatch, data PDUs, update PDUs
// (orders, bitmaps, palette) and fast-path updates. UI thread only, called from the
// handling of MSG_NET_EVENT.
#pragma once

#include <cstdint>

#include "wire/stream.h"

// Phase-6 handler, called by the session driver after each append to reassembly_buffer:
// handles every share-control PDU of every complete packet, then returns.
void share_receive();

// Called by x224_receive with s holding one fast-path PDU, its cursor just after the
// fast-path length and its end at the PDU's end; encrypted is bit 0x80 of the header
// byte. A PDU whose signature does not match is dropped whole and breaks the connection
// (secure_receive then reports it); a plain one is dropped where the server encrypts.
void fastpath_receive(stream& s, int encrypted);

// The receivers below take the stream with its cursor at the start of the structure they
// read; s.end must be the end of that structure's PDU. Nothing is read past s.end.
void data_pdu_receive(stream& s);
void update_receive(stream& s);
void bitmap_update_receive(stream& s);
void palette_update_receive(stream& s);
