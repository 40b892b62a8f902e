// SPDX-License-Identifier: Apache-2.0
// The reassembly buffer: received chunks are appended here on the UI thread and whole
// packets are cut out of it by the X.224 framing. The worker reads the fill for its flow
// check, so the fill is only changed through atomic references.
#pragma once

#include <cstdint>

// Holds the largest packet there is (a TPKT of 65,535 bytes) with room for what follows it.
constexpr unsigned REASSEMBLY_SIZE = 65536 + 12000;

// The held bytes: reassembly_fill of them from reassembly_front() on, in reassembly_buffer.
extern uint8_t reassembly_buffer[REASSEMBLY_SIZE];  // filled on the UI thread
extern unsigned reassembly_fill;  // read by the worker for its flow check

// Empties the buffer (a new connection). UI thread.
void reassembly_reset();
// Appends length bytes if they fit; 0 (nothing appended) when they do not. UI thread.
int reassembly_put(const uint8_t* chunk, unsigned length);
// Bytes that still fit (the worker receives at most this much). Either thread.
unsigned reassembly_room();
// The first held byte; and the first count held bytes taken out (count <= the fill). UI
// thread.
const uint8_t* reassembly_front();
void reassembly_remove(unsigned count);
