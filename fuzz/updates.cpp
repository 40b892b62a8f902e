// SPDX-License-Identifier: Apache-2.0
// The running session's receivers over arbitrary bytes: fast path plain and encrypted, one
// data PDU, and whole packets through the reassembly buffer and the share dispatch.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/orders.h"
#include "gfx/surface.h"
#include "rdp/session.h"
#include "rdp/security.h"
#include "rdp/updates.h"

namespace {

void on_stream(const uint8_t* data, size_t size, void (*receive)(stream&)) {
  // An exact-size copy, so the sanitizer sees any read past the end.
  std::vector<uint8_t> copy(data, data + size);
  stream s;
  s.data = s.cursor = copy.data();
  s.end = copy.data() + size;
  s.capacity = static_cast<unsigned>(size);
  receive(s);
}

void plain_fastpath(stream& s) { fastpath_receive(s, 0); }

void encrypted_fastpath(stream& s) {
  security_state.key_length = 16;
  rc4_set_key(security_state.decrypt_key, 16, &security_state.decrypt_rc4);
  security_state.decrypt_count = 0;
  fastpath_receive(s, 1);
}

void through_reassembly(const uint8_t* data, size_t size) {
  if (size > REASSEMBLY_SIZE) size = REASSEMBLY_SIZE;
  reassembly_reset();
  reassembly_put(data, static_cast<unsigned>(size));
  session_active = 1;
  conn_phase = 6;
  share_receive();
  session_active = 0;
  conn_phase = 0;
  reassembly_fill = 0;
}

using entry = void (*)(const uint8_t*, size_t);
constexpr entry entries[] = {
    [](const uint8_t* d, size_t n) { on_stream(d, n, plain_fastpath); },
    [](const uint8_t* d, size_t n) { on_stream(d, n, encrypted_fastpath); },
    [](const uint8_t* d, size_t n) { on_stream(d, n, data_pdu_receive); },
    through_reassembly,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!surfaces_exist()) create_surfaces();
  if (size < 1) return 0;
  reset_clip();
  reset_order_state();
  entries[data[0] & 3](data + 1, size - 1);  // the first byte picks the entry
  return 0;
}
