// The reassembly buffer: received chunks are appended here on the UI thread and whole
// packets are cut out of it by the X.224 framing. The worker reads the fill for its flow
// check, so the fill is only changed through atomic references.
#pragma once

#include <cstdint>

constexpr unsigned REASSEMBLY_SIZE = 40000;

extern uint8_t reassembly_buffer[REASSEMBLY_SIZE];
extern unsigned reassembly_fill;

// Empties the buffer (a new connection). UI thread.
void reassembly_reset();
// Appends length bytes if they fit; 0 (nothing appended) when they do not. UI thread.
int reassembly_put(const uint8_t* chunk, unsigned length);
// Whether a whole receive chunk still fits (the worker's flow check). Either thread.
bool reassembly_has_room();
