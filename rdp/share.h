// SPDX-License-Identifier: Apache-2.0
// The share layer: share-control framing of received packets, outgoing data PDUs, and the
// answer to the server's demand active PDU. UI thread only.
#pragma once

#include <cstdint>

#include "rdp/connection.h"
#include "wire/stream.h"

constexpr uint16_t SERVER_CHANNEL_ID = 1002;


// The next share-control PDU, cursor just after its 6-byte header and *pdu_type its low 4
// type bits (0 for a flow-control PDU); null when no complete packet is left. The PDU after
// it starts where its total length says; a total length below 6 drops the rest of that packet.
stream* next_share_pdu(int* pdu_type);
// A demand active PDU (cursor after the share-control header): takes the share id and sends
// the confirm active, synchronize, two controls, an input synchronize and two font lists.
void demand_active_receive(stream& s);
// A data PDU of at most length body bytes: the caller writes the body and sets end.
stream& data_pdu_begin(unsigned length);
// Fills the share-control and share-data headers and sends it signed and encrypted.
void data_pdu_send(stream& s, uint8_t data_pdu_type);

void confirm_active_send();
void synchronize_send();
void control_send(uint16_t action);
void font_list_send(uint16_t list_flags);
