// SPDX-License-Identifier: Apache-2.0
// From a tap reaching its handler (shell/client_window) to the input PDU's bytes handed to
// send(): mapping the point (gfx/view_map), building the event, the share, security, MCS
// and X.224 headers, the MAC and RC4. The figure is that time over a bare send() of the
// same bytes on the same socketpair.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "bench/ratio.h"
#include "gfx/view_state.h"
#include "net/net_worker.h"
#include "rdp/session.h"
#include "rdp/mcs.h"
#include "rdp/security.h"
#include "rdp/share.h"
#include "shell/client_window.h"
#include "shell/shell_state.h"

namespace {

int fds[2] = {-1, -1};
uint8_t drained[4096];

// The reading side keeps the socket buffer from filling; both measurements pay it alike.
void drain() { (void)!recv(fds[1], drained, sizeof drained, MSG_DONTWAIT); }

void set_up_session() {
  if (fds[0] >= 0) return;
  socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  uint8_t random[32] = {0xFF, 0xEE};
  derive_session_keys(random, random, 2);
  security_state.ready = 1;
  mcs_user_id = 6;
  share_state.share_id = 0x000103EA;
  net_state.socket = fds[0];
  net_state.active = net_state.connected = 1;
  session_active = 1;
  view_state = {2, 20, 100, 50, 0, 240, 268};
}

const lparam TAP_POINT = 40 | (60 << 16);

void BM_TapToSend(benchmark::State& state) {
  set_up_session();
  stylus_down_input(nullptr, WM_LBUTTONDOWN, 1, TAP_POINT);
  ssize_t pdu_size = recv(fds[1], drained, sizeof drained, MSG_DONTWAIT);
  std::vector<uint8_t> same(pdu_size > 0 ? size_t(pdu_size) : 0, 0x5A);
  report_ratio(
      state, "tap_over_send", same.size(),
      [] {
        stylus_down_input(nullptr, WM_LBUTTONDOWN, 1, TAP_POINT);
        drain();
      },
      [&] {
        (void)!send(fds[0], same.data(), same.size(), MSG_NOSIGNAL);
        drain();
      });
  state.counters["pdu_bytes"] = double(same.size());
}
BENCHMARK(BM_TapToSend)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
