// SPDX-License-Identifier: Apache-2.0
// The real program against its engine, on the recorded traces of tests/data. The built
// orvin-rd replays a trace headless, as fast as possible, with the default view (fit, box
// filter); the engine alone takes the same records straight into the receive functions in
// this process (trace_replay_begin, then trace_feed per record), warm, with nothing painted.
// The engine's time is the median of five rounds of at least 20 ms (bench/ratio.h) and is the
// Time column. The program runs alternately on the trace and on a file of the same header
// and no records, so that a change in the machine's load falls on both; its times are
// medians over those pairs. Counters, all from the same run:
//
//   engine_over_run     the engine's time over the program's whole run on the trace: start-up,
//                       settings, the replay and its paints, shutdown (aim: at least 0.8).
//                       On a short trace the start-up decides it.
//   startup_ms          the program's whole run on the trace without records: process start,
//                       libraries, settings read and written, the windows and surfaces made,
//                       shutdown. The program's fixed cost, in milliseconds.
//   engine_over_replay  the engine's time over the program's marginal cost of the records,
//                       engine / (run on the trace - run without records), the median of the
//                       pairs' differences: what the program does per record beyond the engine
//                       (message loop, paints of the fitted view, invalidation, reading the
//                       file, memory touched for the first time in a new process) against the
//                       engine itself. Reported only on the long runs (x100 of the desktop,
//                       x1000 of a login screen, about 200 ms and 40 ms of engine time): one
//                       copy of a login trace costs the engine 0.06 ms and 20 copies 0.8 ms,
//                       within the start-up's spread of about a millisecond from run to run.
//
// Each trace runs as 1 copy, 20 copies and its long run in one file (the engine state carries
// over from one copy to the next as in one long session), where the start-up weighs less.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/live_peer.h"
#include "bench/ratio.h"
#include "rdp/trace.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct trace_case {
  const char* name;
  int long_copies;  // the run engine_over_replay is reported on
};

constexpr trace_case TRACES[] = {{"login_low", 1000}, {"login_high", 1000}, {"desktop", 100}};
constexpr int SHORT_COPIES[] = {1, 20};
// Pairs of program runs: at least this many, and on for at least this long.
constexpr int MIN_PAIRS = 9;
constexpr double MIN_PAIR_SECONDS = 0.3;

using live::program;
using live::source_dir;

std::vector<char> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path temp_path(const std::string& what) {
  return fs::temp_directory_path() / ("orvin-bench-" + std::to_string(getpid()) + "-" + what);
}

// The records of the trace, copies times over after one header: the engine state carries over
// from one copy to the next as in one long session. No copies: the header alone.
fs::path repeated_trace(const std::string& name, int copies) {
  std::vector<char> bytes = read_file(source_dir() / "tests/data" / (name + ".trace"));
  fs::path out = temp_path(name + "-" + std::to_string(copies) + ".trace");
  std::ofstream o(out, std::ios::binary);
  o.write(bytes.data(), static_cast<std::streamsize>(TRACE_HEADER_SIZE));
  for (int i = 0; i < copies; i++)
    o.write(bytes.data() + TRACE_HEADER_SIZE,
            static_cast<std::streamsize>(bytes.size() - TRACE_HEADER_SIZE));
  return out;
}

// One run of the program; 0 when it did not end with status 0.
int run_program(const fs::path& trace, const fs::path& registry) {
  std::string exe = program().string(), t = trace.string(), r = registry.string();
  const char* argv[] = {exe.c_str(), "--headless", "--registry", r.c_str(), "--replay",
                        t.c_str(), "--replay-fast", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 0;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double seconds_of_run(const fs::path& trace, const fs::path& registry) {
  auto start = std::chrono::steady_clock::now();
  run_program(trace, registry);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct program_times {
  double run, fixed, marginal;  // seconds: on the trace, without records, their difference
};

program_times time_program(const fs::path& trace, const fs::path& empty, const fs::path& registry) {
  std::vector<double> run, fixed, marginal;
  double spent = 0;
  while (static_cast<int>(run.size()) < MIN_PAIRS || spent < MIN_PAIR_SECONDS) {
    fixed.push_back(seconds_of_run(empty, registry));
    run.push_back(seconds_of_run(trace, registry));
    marginal.push_back(run.back() - fixed.back());
    spent += run.back() + fixed.back();
  }
  return {median(run), median(fixed), median(marginal)};
}

void engine_replay(const trace_data& trace) {
  trace_replay_begin();
  for (const trace_entry& e : trace.entries) trace_feed(e);
}

void replay_benchmark(benchmark::State& state, const std::string& name, int copies, bool marginal) {
  fs::path trace = repeated_trace(name, copies), empty = repeated_trace(name, 0);
  fs::path registry = temp_path("registry.reg");
  trace_data data;
  if (!trace_load(trace, &data) || !run_program(trace, registry) || !run_program(empty, registry)) {
    state.SkipWithError("the trace or the program cannot be run");
    return;
  }
  for (auto _ : state) {
    double engine = seconds_per_call([&] { engine_replay(data); });
    program_times program = time_program(trace, empty, registry);
    state.SetIterationTime(engine);
    state.counters["engine_over_run"] = engine / program.run;
    state.counters["startup_ms"] = program.fixed * 1e3;
    if (marginal) state.counters["engine_over_replay"] = engine / program.marginal;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.bytes.size()));
  fs::remove(trace);
  fs::remove(empty);
  fs::remove(registry);
}

void register_replay(const trace_case& c, int copies) {
  bool marginal = copies == c.long_copies;
  benchmark::RegisterBenchmark(
      (std::string("Replay/") + c.name + "/x" + std::to_string(copies)).c_str(),
      [c, copies, marginal](benchmark::State& s) { replay_benchmark(s, c.name, copies, marginal); })
      ->Iterations(1)  // it holds the medians; the Time column is the engine's
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

int registered = [] {
  for (const trace_case& c : TRACES) {
    for (int copies : SHORT_COPIES) register_replay(c, copies);
    register_replay(c, c.long_copies);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
