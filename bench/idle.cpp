// SPDX-License-Identifier: Apache-2.0
// Idle resident set and wake-ups per second on a still login screen: the built orvin-rd
// connected to the private xrdp, its login screen shown and nothing typed, watched from
// outside for 10 seconds. Headless, and in the window under an Xvfb of our own.
//
// idle_rss_mb is VmRSS at the end of the 10 seconds; rss_ratio is it over 18 MB.
// wakeups_per_s is the growth of the voluntary and involuntary context switches summed over
// all threads, per second; wakeups_ratio is it over 1 wake-up per second. Both ratios must
// stay below 1. The limits are fixed budgets, not measured: an idle program has nothing to
// compare with but what it is allowed.
#include <benchmark/benchmark.h>

#include "bench/live_peer.h"

namespace {

constexpr double WATCHED_S = 10;
constexpr double RSS_LIMIT_MB = 18;
constexpr double WAKEUPS_LIMIT_PER_S = 1;
constexpr double GENEROUS_S = 60;  // a loaded machine connects slowly; nothing takes this long

// Watches a program that has drawn the login screen; false when it ended meanwhile.
bool watch_idle(benchmark::State& state, live::child& program) {
  // The login screen has arrived and been drawn once the program reads nothing more.
  if (!live::wait_quiet(program, 2, GENEROUS_S)) return false;
  std::string status = "/proc/" + std::to_string(program.pid()) + "/status";
  long switches = live::context_switches(program.pid());
  double start = live::now_s();
  std::this_thread::sleep_for(std::chrono::duration<double>(WATCHED_S));
  double seconds = live::now_s() - start;
  double wakeups = double(live::context_switches(program.pid()) - switches) / seconds;
  double rss_mb = double(live::status_field(status, "VmRSS")) / 1024;
  if (!program.running()) return false;
  state.counters["idle_rss_mb"] = rss_mb;
  state.counters["rss_ratio"] = rss_mb / RSS_LIMIT_MB;
  state.counters["wakeups_per_s"] = wakeups;
  state.counters["wakeups_ratio"] = wakeups / WAKEUPS_LIMIT_PER_S;
  return true;
}

void idle_login_screen(benchmark::State& state, bool window) {
  live::xrdp_peer peer;
  if (!peer.ok()) return state.SkipWithError(peer.why().c_str());
  live::temp_dir dir(window ? "idle-window" : "idle-headless");
  std::unique_ptr<live::xvfb> x;
  std::vector<std::string> argv = {live::program().string(), peer.address(), "--registry",
                                   peer.registry().string()};
  std::vector<std::string> env;
  if (window) {
    x = std::make_unique<live::xvfb>(dir.path());
    if (!x->ok()) return state.SkipWithError("no Xvfb came up");
    env.push_back(x->environment());
  } else {
    argv.push_back("--headless");
  }
  for (auto _ : state) {
    live::child program(argv, env, dir.path() / "orvin-rd.log");
    if (!watch_idle(state, program))
      return state.SkipWithError("the program did not reach a still login screen; see its log");
  }
}

BENCHMARK_CAPTURE(idle_login_screen, headless, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(idle_login_screen, window, true)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
