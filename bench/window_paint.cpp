// SPDX-License-Identifier: Apache-2.0
// The program in a window under full-screen updates at 60 a second, against its engine on the
// same updates. The built orvin-rd replays, at its recorded speed, a trace of UPDATES
// full-screen 8-bit bitmap updates 1/60 s apart in a window under an Xvfb of our own, in the
// default view (fitted, box filter): a 480 x 614 view (the window on a 480 x 640 screen) and
// a 1280 x 960 one (full screen on 1280 x 986). What the updates cost the program is its
// processor time (user and system, from wait4) less that of the same run on a trace without
// records: decoding, the paints, the message loop. The engine takes the same records straight
// into the receive functions in this process with nothing painted (trace_feed); its time is
// the median of five rounds (bench/ratio.h). Counters, from the same run:
//
//   engine_ms_per_update   the engine's time for one update.
//   program_ms_per_update  the program's processor time for one update, the median of
//                          PAIRS pairs of runs.
//   engine_over_program    engine / program (aim: at least 0.6 for 480 x 614, 0.5 for
//                          1280 x 960). The X server's own work is not counted.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "bench/live_peer.h"
#include "bench/ratio.h"
#include "rdp/trace.h"
#include "tests/support/server_wire.h"

namespace {

namespace fs = std::filesystem;

constexpr int UPDATES = 120;
constexpr int PAIRS = 3;
constexpr uint32_t FRAME_US = 16667;
constexpr int BAND_ROWS = 60;  // an update is ten bands: a share PDU holds at most 64 KB
constexpr uint32_t SHARE_ID = 0x000103EA;

void put_record(byte_vector& file, trace_kind kind, uint32_t time_us, const byte_vector& body) {
  file.push_back(kind);
  file.push_back(0);
  put32le(file, time_us);
  put32le(file, uint32_t(body.size()));
  file.insert(file.end(), body.begin(), body.end());
}

// A slow-path body of one data PDU: share control and share data headers, then the update.
byte_vector data_pdu(uint8_t type, const byte_vector& update) {
  byte_vector b;
  put16le(b, uint16_t(18 + update.size()));
  put16le(b, 0x17);
  put16le(b, 1007);
  put32le(b, SHARE_ID);
  b.insert(b.end(), {0, 1});
  put16le(b, uint16_t(4 + update.size()));
  b.insert(b.end(), {type, 0, 0, 0});
  b.insert(b.end(), update.begin(), update.end());
  return b;
}

// One band of the desktop as an uncompressed bitmap update, its indices changing with seed.
byte_vector band(int top, int seed) {
  byte_vector u;
  for (int v : {1, 1, 0, top, 799, top + BAND_ROWS - 1, 800, BAND_ROWS, 8, 0, 800 * BAND_ROWS})
    put16le(u, uint16_t(v));
  for (int y = BAND_ROWS - 1; y >= 0; y--)
    for (int x = 0; x < 800; x++) u.push_back(uint8_t((x / 4 + (top + y) / 3 + seed) & 0xFF));
  return u;
}

// The trace: its state, a palette, then updates full-screen updates (none: the header alone).
fs::path write_trace(const fs::path& dir, int updates) {
  byte_vector file(TRACE_MAGIC, TRACE_MAGIC + 8);
  put16le(file, TRACE_VERSION);
  put16le(file, TRACE_HEADER_SIZE);
  if (updates > 0) {
    byte_vector state;
    put32le(state, SHARE_ID);
    put16le(state, 6);
    put16le(state, 8);
    state.insert(state.end(), {0, 0, 0, 0});
    put_record(file, TRACE_STATE, 0, state);
    byte_vector palette = {2, 0, 0, 0};
    put32le(palette, 256);
    for (int i = 0; i < 256; i++) palette.insert(palette.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)});
    put_record(file, TRACE_SLOW_PATH, 0, data_pdu(2, palette));
  }
  for (int k = 0; k < updates; k++)
    for (int top = 0; top < 600; top += BAND_ROWS)
      put_record(file, TRACE_SLOW_PATH, uint32_t(k + 1) * FRAME_US, data_pdu(2, band(top, k)));
  fs::path path = dir / ("paint-" + std::to_string(updates) + ".trace");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  return path;
}

// Processor seconds of one run of the program in the window; -1 when it did not end with 0.
double program_cpu_seconds(const fs::path& trace, const std::string& display, bool fullscreen,
                           const fs::path& registry) {
  std::string exe = live::program().string(), t = trace.string(), r = registry.string();
  std::string exit_after = std::to_string(double(UPDATES) / 60 + 1);
  std::vector<const char*> argv = {exe.c_str(), "--registry", r.c_str(), "--replay", t.c_str(),
                                   "--exit-after", exit_after.c_str()};
  if (fullscreen) argv.push_back("--fullscreen");
  argv.push_back(nullptr);
  std::vector<std::string> env_text = {display};
  for (char** e = environ; *e; e++) env_text.push_back(*e);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, const_cast<char**>(argv.data()), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  live::remember(pid);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  live::forget(pid);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void window_paint(benchmark::State& state, const std::string& screen, bool fullscreen) {
  live::temp_dir dir("paint");
  live::xvfb x(dir.path(), false, screen);
  if (!x.ok()) return state.SkipWithError("no Xvfb came up");
  fs::path trace = write_trace(dir.path(), UPDATES), empty = write_trace(dir.path(), 0);
  fs::path registry = dir.path() / "registry.reg";
  trace_data data;
  if (!trace_load(trace.string(), &data)) return state.SkipWithError("the trace cannot be read");
  std::vector<double> marginal;
  double engine = 0;
  for (auto _ : state) {
    engine = seconds_per_call([&] {
      trace_replay_begin();
      for (const trace_entry& e : data.entries) trace_feed(e);
    });
    for (int pair = 0; pair < PAIRS; pair++) {
      double fixed = program_cpu_seconds(empty, x.environment(), fullscreen, registry);
      double run = program_cpu_seconds(trace, x.environment(), fullscreen, registry);
      if (fixed < 0 || run < 0) return state.SkipWithError("the program did not run to its end");
      marginal.push_back(run - fixed);
    }
    state.SetIterationTime(engine);
  }
  std::sort(marginal.begin(), marginal.end());
  double program = marginal[marginal.size() / 2];
  state.counters["engine_ms_per_update"] = engine / UPDATES * 1e3;
  state.counters["program_ms_per_update"] = program / UPDATES * 1e3;
  state.counters["engine_over_program"] = engine / program;
}

BENCHMARK_CAPTURE(window_paint, view_480x614, std::string("480x640"), false)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(window_paint, view_1280x960, std::string("1280x986"), true)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
