// SPDX-License-Identifier: Apache-2.0
// Decryption ahead of the UI thread. On a connection of the network worker's, the worker
// runs RC4 of the receiving side on each piece it receives: it frames the packets as the
// transport will and decrypts each sealed one in place as its bytes pass. That part of the
// work then runs while the UI thread draws the piece before; the UI thread checks each
// sealed packet's signature over the plain bytes as before (one the worker did not open
// fails it).
//
// A packet is sealed when it is a send-data indication whose security header has
// SEC_ENCRYPT, or a fast-path packet with its encrypted flag, and holds its 8-byte
// signature: the same reading as the layers above make. A packet the layers above drop
// unopened still moves the key stream on, as it did on the server.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/crypto.h"
#include "net/net_worker.h"

// The worker's hook, set with net_set_receive_filter.
extern const receive_filter receive_ahead_filter;

// UI thread, when the keys are derived on a filtered connection: the worker decrypts sealed
// packets from the next packet it begins with this key stream (copied, at its start).
void receive_ahead_arm(int key_length, const uint8_t key[16], const uint8_t initial[16],
                       const rc4_state& rc4);
