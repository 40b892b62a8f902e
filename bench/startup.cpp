// SPDX-License-Identifier: Apache-2.0
// Start to the first painted desktop against xrdp on loopback (aim: ratio at most 1.2).
//
// The program: orvin-rd HOST:PORT --registry FILE, the window backend with default settings
// under an Xvfb of our own, the server's key already trusted in FILE. Its time runs from the
// fork that starts it to the moment xrdp's login screen shows on the X screen: Xvfb keeps
// its screen in a file (-fbdir), which we read every tenth of a millisecond for the login
// screen's background colour. That is the first paint a user sees, read from outside, so
// the program runs unchanged. The headless backend shows nothing, so there is no paint of it to watch.
//
// The limit: what xrdp itself takes to answer the same sequence. The client core runs in
// this process against the same xrdp (connect, the whole connection sequence with its RSA
// and RC4 work, logon) and its time runs from the TCP connect to the first update PDU drawn
// into the desktop image. That is the least any client of this server waits; what the
// program adds on top is its own start (loading, fonts, settings, window) and painting.
// Counter startup_ratio: median program time over median limit time, nine runs each.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "bench/live_peer.h"
#include "gfx/surface.h"
#include "rdp/session.h"
#include "rdp/share.h"
#include "tests/support/client_harness.h"

namespace {

constexpr int RUNS = 9;
constexpr double GENEROUS_S = 60;  // a loaded machine is slow; a start never takes this long
// ls_top_window_bg_color 009cb5 of tests/support/xrdp.ini.in in the 3-3-2 palette xrdp
// uses at 8 bits per pixel, as Xvfb stores it (0x00RRGGBB).
constexpr uint32_t LOGIN_BACKGROUND = 0x000092AA;
// The screen is looked at in a sample, one pixel in SAMPLE_STRIDE, so the looks (thousands
// a second) take no memory bandwidth from xrdp, Xvfb and the program. The login screen's
// background covers a large area; a few stray pixels of that colour are not the login
// screen: SHOWN_SAMPLES samples stand for about 2000 pixels.
constexpr size_t SAMPLE_STRIDE = 509;
constexpr long SHOWN_SAMPLES = 4;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Xvfb's screen file (XWD: big-endian header, colour map, 32-bit pixels), mapped once:
// Xvfb draws into the same pages, so each look reads the screen as it is without a system
// call. Mapping and unmapping it for every look (ten thousand a second) had the kernel
// flush this process's page tables on the other processors as often, slowing what ran
// there (xrdp and the program) during the program's runs only.
class screen_view {
 public:
  explicit screen_view(const live::fs::path& file) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size >= 100) {
      void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
      if (map != MAP_FAILED) {
        bytes_ = static_cast<const uint8_t*>(map);
        size_ = static_cast<size_t>(st.st_size);
      }
    }
    close(fd);
  }
  ~screen_view() {
    if (bytes_) munmap(const_cast<uint8_t*>(bytes_), size_);
  }
  screen_view(const screen_view&) = delete;
  screen_view& operator=(const screen_view&) = delete;
  bool ok() const { return bytes_ != nullptr; }

  // How many sampled pixels have the colour, counted up to SHOWN_SAMPLES at most; -1 when
  // the file is too short for its header.
  long samples_of_colour(uint32_t colour) const {
    auto be32 = [&](size_t at) {
      return uint32_t(bytes_[at]) << 24 | bytes_[at + 1] << 16 | bytes_[at + 2] << 8 | bytes_[at + 3];
    };
    size_t pixels_at = size_t{be32(0)} + size_t{be32(76)} * 12;  // header size, colour map entries
    if (pixels_at > size_) return -1;
    long count = 0;
    for (size_t at = pixels_at; at + 4 <= size_ && count < SHOWN_SAMPLES; at += 4 * SAMPLE_STRIDE) {
      uint32_t p;
      std::memcpy(&p, bytes_ + at, 4);
      count += (p & 0x00FFFFFF) == colour;
    }
    return count;
  }

 private:
  const uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

// Seconds from the start of the program to the login screen on the X screen; 0 when it
// did not show.
double program_seconds(const live::xrdp_peer& peer, const live::xvfb& x, const screen_view& screen,
                       const live::fs::path& dir) {
  live::child program({live::program().string(), peer.address(), "--registry", peer.registry().string()},
                      {x.environment()}, dir / "orvin-rd.log");
  bool shown = live::wait_until([&] { return screen.samples_of_colour(LOGIN_BACKGROUND) >= SHOWN_SAMPLES; },
                                GENEROUS_S, 0.1);
  double seconds = live::now_s() - program.start;
  program.stop();
  // The next start must find the screen without this login screen.
  live::wait_until([&] { return screen.samples_of_colour(LOGIN_BACKGROUND) < SHOWN_SAMPLES; }, GENEROUS_S);
  return shown ? seconds : 0;
}

double first_update_at = 0;

// The session clears the desktop to black at logon; the first change after the server's
// demand active that leaves colour is the server's (the status lines come before it).
void note_first_update(int left, int top, int, int) {
  if (first_update_at == 0 && share_state.share_id != 0 && back_buffer.row(top)[left] != 0)
    first_update_at = live::now_s();
}

// Seconds from the TCP connect to the first update drawn, the client core in this process;
// 0 when none came.
double limit_seconds(const live::xrdp_peer& peer) {
  registry_set_file(peer.registry().string());  // its key is known there, as for the program
  harness_setup();
  surface_events.changed = note_first_update;
  first_update_at = 0;
  double start = live::now_s();
  harness_connect(peer.port());
  bool drawn = harness_run_until([] { return first_update_at != 0; }, unsigned(GENEROUS_S * 1000));
  double seconds = first_update_at - start;
  surface_events.changed = nullptr;
  session_disconnect();
  harness_run_for(200);
  return drawn ? seconds : 0;
}

void startup_against_xrdp(benchmark::State& state) {
  live::xrdp_peer peer;
  if (!peer.ok()) return state.SkipWithError(peer.why().c_str());
  live::temp_dir dir("startup");
  live::xvfb x(dir.path(), true);
  if (!x.ok()) return state.SkipWithError("no Xvfb came up: the window cannot be watched");
  screen_view screen(dir.path() / "Xvfb_screen0");
  if (!screen.ok()) return state.SkipWithError("Xvfb's screen file cannot be read");
  std::vector<double> program, limit;
  for (auto _ : state) {
    for (int run = 0; run < RUNS; run++) {
      double p = program_seconds(peer, x, screen, dir.path()), l = limit_seconds(peer);
      if (p == 0 || l == 0)
        return state.SkipWithError(p == 0 ? "the login screen did not show in the window"
                                          : "xrdp sent no update to the client core");
      program.push_back(p);
      limit.push_back(l);
    }
  }
  state.counters["program_ms"] = median(program) * 1000;
  state.counters["xrdp_ms"] = median(limit) * 1000;
  state.counters["startup_ratio"] = median(program) / median(limit);
}

BENCHMARK(startup_against_xrdp)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
