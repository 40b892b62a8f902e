// SPDX-License-Identifier: Apache-2.0
// Feeding a trace from the message loop: one posted message per batch as fast as possible,
// or a one-shot timer per due record at the recorded speed, so paints, input and the other
// timers run between them as in a live session.
#include "shell/replay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "rdp/trace.h"
#include "shell/command_line.h"

namespace {

using replay_clock = std::chrono::steady_clock;

// Fed per posted message when replaying fast: about one frame, so the view is painted
// about once per frame and never per record.
constexpr auto FAST_BATCH = std::chrono::milliseconds(16);

struct replay_record {
  trace_data trace;  // the records; the file's bytes too when it could not be mapped
  const uint8_t* mapped = nullptr;
  size_t mapped_size = 0;
  size_t next = 0;  // the first record not yet fed
  replay_clock::time_point start;
  window_handle window = nullptr;
};

replay_record replay;
std::atomic<int> trace_cut{0};  // the mapped file was found cut short (on_bus)

replay_clock::time_point due(const trace_entry& e) {
  return replay.start + std::chrono::microseconds(e.time_us);
}

// The trace is fed whole (or up to a cut): headless, with nobody to look at the last
// image, the program ends.
void replay_done() {
  if (trace_cut)
    std::fprintf(stderr, "orvin-rd: the trace %s was cut short while it was replayed\n",
                 command_line.replay.c_str());
  int width = 0, height = 0;
  if (command_line.exit_after == 0 && !screen_size(&width, &height)) destroy_window(replay.window);
}

// A file another program cuts short while it is mapped would end this one with SIGBUS at
// the first read past its new end. The handler maps zero pages over the part that is gone
// and notes the cut: the record being fed reads zeros (a malformed record, read within its
// bounds as any other), and the replay ends after it. A fault elsewhere gets the default
// action. The handler reads only lock-free atomics set before it is installed, and keeps
// the errno of the code it interrupted.
struct cut_watch_record {
  std::atomic<uintptr_t> begin{0}, end{0};  // the mapping; 0, 0: none
  std::atomic<uintptr_t> page_size{4096};
  struct sigaction default_bus {};  // written before the handler is installed, then only read
};
cut_watch_record cut_watch;
static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void on_bus(int, siginfo_t* info, void*) {
  int saved_errno = errno;
  uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  uintptr_t begin = cut_watch.begin, end = cut_watch.end;
  uintptr_t page = at & ~(cut_watch.page_size - 1);
  // mmap is not on POSIX's async-signal-safe list; on Linux it is a bare system call that
  // takes no lock of the C library, so it is safe here.
  if (at >= begin && at < end &&
      mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED)
    trace_cut = 1;
  else
    sigaction(SIGBUS, &cut_watch.default_bus, nullptr);  // the fault comes again, and ends it
  errno = saved_errno;
}

void watch_for_cuts(const uint8_t* mapped, size_t size) {
  if (!mapped) {
    sigaction(SIGBUS, &cut_watch.default_bus, nullptr);
    cut_watch.begin = cut_watch.end = 0;
    return;
  }
  cut_watch.page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  cut_watch.begin = reinterpret_cast<uintptr_t>(mapped);
  cut_watch.end = cut_watch.begin + size;
  struct sigaction a {};
  a.sa_sigaction = on_bus;
  a.sa_flags = SA_SIGINFO;
  sigemptyset(&a.sa_mask);
  sigaction(SIGBUS, &a, &cut_watch.default_bus);
}

// The trace file mapped read-only: its pages come straight from the page cache instead of
// being copied and zeroed first, which for a long trace took a good part of the engine's own
// time. The mapping stays until the next replay_start.
int map_trace(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  void* at = MAP_FAILED;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    at = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd,
              0);
  close(fd);
  if (at == MAP_FAILED) return 0;
  replay.mapped = static_cast<const uint8_t*>(at);
  replay.mapped_size = static_cast<size_t>(st.st_size);
  watch_for_cuts(replay.mapped, replay.mapped_size);
  return 1;
}

void unmap_trace() {
  if (!replay.mapped) return;
  watch_for_cuts(nullptr, 0);
  munmap(const_cast<uint8_t*>(replay.mapped), replay.mapped_size);
  replay.mapped = nullptr;
}

// A file that cannot be mapped (a pipe) is read whole.
int load_trace(const std::string& path) {
  if (!map_trace(path)) return trace_load(path, &replay.trace);
  return trace_parse(replay.mapped, replay.mapped_size, &replay.trace.entries);
}

bool feed_next() {
  if (replay.next >= replay.trace.entries.size()) return false;
  trace_feed(replay.trace.entries[replay.next++]);
  if (trace_cut) replay.next = replay.trace.entries.size();  // nothing after the cut is read
  return true;
}

// Feeds every record that is due and sets the timer for the next one.
void feed_due() {
  auto now = replay_clock::now();
  while (replay.next < replay.trace.entries.size() &&
         due(replay.trace.entries[replay.next]) <= now)
    feed_next();
  if (replay.next >= replay.trace.entries.size()) return replay_done();
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(
      due(replay.trace.entries[replay.next]) - now);
  set_timer(replay.window, REPLAY_TIMER_ID, static_cast<unsigned>(std::max<int64_t>(wait.count(), 1)));
}

}  // namespace

int record_start() {
  if (command_line.record.empty() || trace_record_open(command_line.record)) return 1;
  std::fprintf(stderr, "orvin-rd: cannot write %s\n", command_line.record.c_str());
  return 0;
}

int record_finish() {
  if (trace_record_close()) return 1;
  std::fprintf(stderr, "orvin-rd: the trace %s is incomplete\n", command_line.record.c_str());
  return 0;
}

int replay_cut() { return trace_cut; }

int replay_start(window_handle window) {
  unmap_trace();
  trace_cut = 0;
  replay = replay_record();
  if (!window || !load_trace(command_line.replay)) {
    std::fprintf(stderr, "orvin-rd: %s is no readable trace\n", command_line.replay.c_str());
    return 0;
  }
  replay.window = window;
  replay.start = replay_clock::now();
  trace_replay_begin();
  if (command_line.replay_fast) post_message(window, MSG_REPLAY_BATCH, 0, 0);
  else feed_due();
  return 1;
}

lresult on_replay_batch(window_handle window, uint32_t, wparam, lparam) {
  auto end = replay_clock::now() + FAST_BATCH;
  while (feed_next())
    if (replay_clock::now() >= end) {
      post_message(window, MSG_REPLAY_BATCH, 0, 0);
      return 0;
    }
  replay_done();
  return 0;
}

lresult on_replay_timer(window_handle window, uint32_t, wparam id, lparam) {
  if (id != REPLAY_TIMER_ID) return 1;
  kill_timer(window, REPLAY_TIMER_ID);
  feed_due();
  return 0;
}
