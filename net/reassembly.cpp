// SPDX-License-Identifier: Apache-2.0
#include "net/reassembly.h"

#include <atomic>
#include <cstring>

#include "net/net_worker.h"

uint8_t reassembly_buffer[REASSEMBLY_SIZE];
unsigned reassembly_fill = 0;

namespace {

unsigned reassembly_head = 0;  // where the held bytes begin

}  // namespace

void reassembly_reset() {
  reassembly_head = 0;
  std::atomic_ref<unsigned>(reassembly_fill).store(0);
}

int reassembly_put(const uint8_t* chunk, unsigned length) {
  if (reassembly_fill + length > REASSEMBLY_SIZE) return 0;
  // Taken packets leave room in front; the held bytes move down only when the chunk would
  // not fit behind them.
  if (reassembly_head + reassembly_fill + length > REASSEMBLY_SIZE) {
    std::memmove(reassembly_buffer, reassembly_buffer + reassembly_head, reassembly_fill);
    reassembly_head = 0;
  }
  std::memcpy(reassembly_buffer + reassembly_head + reassembly_fill, chunk, length);
  // The fill grows before the worker may receive again, so its flow check sees it.
  std::atomic_ref<unsigned>(reassembly_fill).fetch_add(length);
  return 1;
}

unsigned reassembly_room() {
  return REASSEMBLY_SIZE - std::atomic_ref<unsigned>(reassembly_fill).load();
}

const uint8_t* reassembly_front() { return reassembly_buffer + reassembly_head; }

void reassembly_remove(unsigned count) {
  // Consumed by moving the head; atomic, as the worker reads the fill for its flow check.
  bool was_full = reassembly_fill == REASSEMBLY_SIZE;
  reassembly_head += count;
  if (std::atomic_ref<unsigned>(reassembly_fill).fetch_sub(count) == count) reassembly_head = 0;
  // A worker held back by a full buffer reads again now.
  if (was_full) net_wake_worker();
}
