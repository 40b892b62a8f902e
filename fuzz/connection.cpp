// SPDX-License-Identifier: Apache-2.0
// The connection layers' readers over arbitrary bytes: X.224 framing, the MCS readers, the
// server security data, licensing PDUs and the share framing. The first byte picks the
// reader; nothing is sent (no connection is active).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/net_worker.h"
#include "rdp/session.h"
#include "rdp/x224.h"
#include "rdp/licensing.h"
#include "rdp/mcs.h"
#include "rdp/security.h"
#include "rdp/share.h"

namespace {

// Runs a packet reader until the buffer is used up or can no longer be framed.
void drain(receive_result (*reader)()) {
  for (int i = 0; i < 1000; ++i) {
    receive_result r = reader();
    if (r == RECEIVE_INCOMPLETE || r == RECEIVE_BROKEN) return;
  }
}

receive_result any_tpdu() {
  uint8_t code = 0;
  return x224_receive(&code);
}

receive_result confirms() {
  receive_result r = mcs_attach_confirm();
  return r == RECEIVE_BROKEN || r == RECEIVE_INCOMPLETE ? r : mcs_join_confirm();
}

void share_pdus() {
  int type = 0;
  for (int i = 0; i < 1000; ++i) {
    stream* s = next_share_pdu(&type);
    if (!s) return;
    if (type == 1) demand_active_receive(*s);
  }
}

// The bytes as one exact-size stream, so the sanitizer sees any read past the end.
void on_stream(const uint8_t* data, size_t size, void (*receive)(stream&)) {
  std::vector<uint8_t> copy(data, data + size);
  stream s;
  s.data = s.cursor = copy.data();
  s.end = copy.data() + size;
  receive(s);
}

void certificate(stream& s) {
  server_public_key key;
  read_server_certificate(s, in_remaining(s), &key);
}

void licensing(stream& s) {
  licensing_begin("fuzz");
  licensing_receive(s);
}

struct target {
  receive_result (*reader)();  // over the reassembly buffer
  void (*loop)();
  void (*on_bytes)(stream&);  // over the bytes directly
};

constexpr target TARGETS[] = {
    {any_tpdu, nullptr, nullptr},          {mcs_connect_response, nullptr, nullptr},
    {confirms, nullptr, nullptr},          {mcs_receive_data, nullptr, nullptr},
    {secure_receive, nullptr, nullptr},    {nullptr, share_pdus, nullptr},
    {nullptr, nullptr, server_security_data}, {nullptr, nullptr, certificate},
    {nullptr, nullptr, licensing},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const target& t = TARGETS[data[0] % (sizeof TARGETS / sizeof TARGETS[0])];
  ++data;
  --size;
  net_state.active = 0;
  connection_reset();  // every input starts from a fresh connection
  colour_depth = 8;    // and from the depth of a fresh run
  resize_desktop(DEFAULT_DESKTOP_WIDTH, DEFAULT_DESKTOP_HEIGHT);  // and its desktop size
  security_state.ready = 1;  // keys of zeros: encrypted packets fail their MAC or decrypt to noise
  security_state.key_length = 8;
  if (t.on_bytes) {
    on_stream(data, size, t.on_bytes);
    return 0;
  }
  if (size > REASSEMBLY_SIZE) size = REASSEMBLY_SIZE;
  reassembly_put(data, static_cast<unsigned>(size));
  session_active = 1;
  licensing_begin("fuzz");
  if (t.reader) drain(t.reader);
  if (t.loop) t.loop();
  session_active = 0;
  reassembly_reset();
  return 0;
}
