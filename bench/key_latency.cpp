// SPDX-License-Identifier: Apache-2.0
// Key-press latency in the window while the server streams faster than it draws: from a key
// pressed over the window (xdotool, already running) to the key's scancode event decrypted
// by the scripted server, for an idle session and under the never-ending tile stream and
// the glyph flood of the responsiveness test. Counters: median and 99th percentile in ms,
// and each over the idle session's, measured in the same run (x_idle_median, x_idle_p99).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

#include "tests/support/window_under_flood.h"

namespace {

constexpr int PRESSES = 100;
constexpr double GAP_MS = 30;

struct latency {
  double median_ms = 0, p99_ms = 0;
};

// Presses keys one at a time, each once the one before has arrived (or timed out).
latency measure(flood_window::trusted_server& peer, int kind, const char* name, std::string* why) {
  flood_window::run r(peer, std::string("latency-") + name, kind);
  if (!r.flowing(16, 60)) {
    *why = "the session did not start or the stream did not flow";
    return {};
  }
  std::vector<double> samples;
  for (int i = 0; i < PRESSES; i++) {
    size_t before = flood_window::scancodes_received(peer.server());
    int packets = peer.server().client_packets;
    double pressed = live::now_s();
    r.press_key("b");
    bool arrived = live::wait_until([&] {
      return peer.server().client_packets != packets && flood_window::scancodes_received(peer.server()) > before &&
             (packets = peer.server().client_packets, true);
    }, 10, 0.2);
    samples.push_back(arrived ? (live::now_s() - pressed) * 1000 : 10000);
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(GAP_MS));
  }
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

struct shared_run {
  std::unique_ptr<live::temp_dir> dir;
  std::unique_ptr<flood_window::trusted_server> peer;
  std::string why;
  std::map<int, latency> measured;
};

shared_run& shared() {
  static shared_run s = [] {
    shared_run r;
    r.why = flood_window::missing_tool();
    if (!r.why.empty()) return r;
    r.dir = std::make_unique<live::temp_dir>("key-latency");
    r.peer = std::make_unique<flood_window::trusted_server>(r.dir->path());
    if (!r.peer->ok()) r.why = "the first run did not store the server's key";
    return r;
  }();
  return s;
}

const latency& measured(int kind, const char* name) {
  shared_run& s = shared();
  auto found = s.measured.find(kind);
  if (found == s.measured.end()) found = s.measured.emplace(kind, measure(*s.peer, kind, name, &s.why)).first;
  return found->second;
}

void key_latency(benchmark::State& state, int kind, const char* name) {
  shared_run& s = shared();
  if (!s.why.empty()) return state.SkipWithError(s.why.c_str());
  for (auto _ : state) {
    const latency& idle = measured(FLOOD_NONE, "idle");
    const latency& ours = measured(kind, name);
    if (!s.why.empty()) return state.SkipWithError(s.why.c_str());
    state.counters["median_ms"] = ours.median_ms;
    state.counters["p99_ms"] = ours.p99_ms;
    state.counters["x_idle_median"] = ours.median_ms / idle.median_ms;
    state.counters["x_idle_p99"] = ours.p99_ms / idle.p99_ms;
  }
}

BENCHMARK_CAPTURE(key_latency, idle, FLOOD_NONE, "idle")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(key_latency, tiles, FLOOD_TILES, "tiles")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(key_latency, glyph_flood, FLOOD_GLYPHS, "glyphs")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
