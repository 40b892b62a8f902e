// SPDX-License-Identifier: Apache-2.0
// Session traces over arbitrary bytes: the reader, and every record it accepts fed through
// the share dispatch and the fast-path receiver as a replay does. The recorded traces in
// tests/data are the seed corpus.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rdp/session.h"
#include "rdp/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so the sanitizer sees any read past the end.
  std::vector<uint8_t> copy(data, data + size);
  std::vector<trace_entry> entries;
  if (!trace_parse(copy.data(), copy.size(), &entries)) return 0;
  trace_replay_begin();
  for (const trace_entry& e : entries) trace_feed(e);
  session_active = 0;
  conn_phase = 0;
  return 0;
}
