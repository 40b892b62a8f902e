// The real program end to end against its engine, on the recorded traces of tests/data: the
// built orvin-rd replays a trace headless, as fast as possible, with the default view
// (fit, box filter), start-up and shutdown included; the engine alone takes the same
// records straight into the receive functions in this process. The counter
// engine_over_program is the engine's time over the program's in the same run (aim: at
// least 0.8, so neither start-up nor painting dominates). Each trace is also run repeated
// 20 times in one file, where start-up weighs less.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

constexpr const char* TRACES[] = {"login_low", "login_high", "desktop"};
constexpr int REPEATED = 20;

using live::program;
using live::source_dir;

std::vector<char> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The records of the trace, copies times over after one header: the engine state carries over
// from one copy to the next as in one long session.
fs::path repeated_trace(const std::string& name, int copies) {
  std::vector<char> bytes = read_file(source_dir() / "tests/data" / (name + ".trace"));
  fs::path out = fs::temp_directory_path() /
                 ("orvin-bench-" + std::to_string(getpid()) + "-" + name + "-" +
                  std::to_string(copies) + ".trace");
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

void engine_replay(const trace_data& trace) {
  trace_replay_begin();
  for (const trace_entry& e : trace.entries) trace_feed(e);
}

void replay_benchmark(benchmark::State& state, const std::string& name, int copies) {
  fs::path trace = repeated_trace(name, copies);
  fs::path registry = fs::temp_directory_path() / ("orvin-bench-" + std::to_string(getpid()) + ".reg");
  trace_data data;
  if (!trace_load(trace, &data) || !run_program(trace, registry)) {
    state.SkipWithError("the trace or the program cannot be run");
    return;
  }
  report_ratio(state, "engine_over_program", data.bytes.size(),
               [&] { engine_replay(data); }, [&] { run_program(trace, registry); });
  fs::remove(trace);
  fs::remove(registry);
}

int registered = [] {
  for (const char* name : TRACES)
    for (int copies : {1, REPEATED})
      benchmark::RegisterBenchmark(
          (std::string("Replay/") + name + "/x" + std::to_string(copies)).c_str(),
          [name, copies](benchmark::State& s) { replay_benchmark(s, name, copies); })
          ->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
