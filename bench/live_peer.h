// SPDX-License-Identifier: Apache-2.0
// The benchmarks that run the built program against a real xrdp on loopback: the program and
// source paths, child processes that end with the benchmark whatever happens, the private
// xrdp of tests/support/xrdp_peer.sh, an Xvfb that names its own display, wait-until loops.
// Bench main thread only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace live {

namespace fs = std::filesystem;

inline fs::path source_dir() {
  if (const char* s = std::getenv("ORVIN_SOURCE_DIR")) return s;
  return fs::path(__FILE__).parent_path().parent_path();
}

// The build directory: ORVIN_BUILD_DIR, else the parent of the bench/ directory.
inline fs::path build_dir() {
  if (const char* b = std::getenv("ORVIN_BUILD_DIR")) return b;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

inline fs::path program() { return build_dir() / "orvin-rd"; }

inline double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Polls done() every step_ms until it holds or timeout_s passes; returns done().
inline bool wait_until(const std::function<bool()>& done, double timeout_s, double step_ms = 10) {
  double end = now_s() + timeout_s;
  while (!done()) {
    if (now_s() > end) return done();
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(step_ms));
  }
  return true;
}

// ---- processes this benchmark started, killed on a normal end and on a fatal signal

inline pid_t started[16];
inline volatile sig_atomic_t started_count = 0;

inline void kill_started() {
  for (int i = 0; i < started_count; i++)
    if (started[i] > 0) kill(started[i], SIGKILL);
}

inline void on_fatal_signal(int signal) {
  kill_started();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

inline void remember(pid_t pid) {
  static const bool armed = [] {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) signal(s, on_fatal_signal);
    std::atexit(kill_started);
    return true;
  }();
  (void)armed;
  for (int i = 0; i < started_count; i++)
    if (started[i] <= 0) { started[i] = pid; return; }
  if (started_count < 16) {
    started[started_count] = pid;
    started_count = started_count + 1;
  }
}

inline void forget(pid_t pid) {
  for (int i = 0; i < started_count; i++)
    if (started[i] == pid) started[i] = 0;
}

// A child process that is killed when this object goes or when the benchmark dies (the
// kernel kills it with the benchmark's main thread too).
class child {
 public:
  // argv[0] is the program; extra_env entries ("NAME=value") come before the inherited ones;
  // output goes to log (appended); keep_fd, when >= 0, is passed on as descriptor 3.
  child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
        const fs::path& log, int keep_fd = -1) {
    std::vector<char*> args, env;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : extra_env) env.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; e++) env.push_back(*e);
    env.push_back(nullptr);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    start = now_s();
    // vfork: the program's start is timed from here, and copying this process's page tables
    // for a fork would be the benchmark's cost, not the program's.
    pid_ = vfork();
    if (pid_ == 0) {
      // Only async-signal-safe calls, and no change to memory, between vfork and exec.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      if (out >= 0) { dup2(out, 1); dup2(out, 2); }
      if (keep_fd >= 0) dup2(keep_fd, 3);
      execve(args[0], args.data(), env.data());
      _exit(127);
    }
    if (out >= 0) close(out);
    if (pid_ > 0) remember(pid_);
  }
  child(const child&) = delete;
  child& operator=(const child&) = delete;
  ~child() { stop(); }

  pid_t pid() const { return pid_; }
  bool running() {
    if (pid_ > 0 && !exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return pid_ > 0 && !exited_;
  }
  // Asks it to end (SIGTERM), kills it after a while; the exit status, -1 when killed.
  int stop() {
    if (pid_ <= 0) return -1;
    if (running()) kill(pid_, SIGTERM);
    if (!wait_until([&] { return !running(); }, 10)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
    forget(pid_);
    pid_ = 0;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

  double start = 0;  // now_s() just before the fork

 private:
  pid_t pid_ = 0;
  bool exited_ = false;
  int status_ = 0;
};

// Runs a shell command and returns its standard output; status in *status.
inline std::string run_output(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) { *status = -1; return out; }
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  *status = pclose(p);
  return out;
}

// ---- the private xrdp

inline std::string peer_script() { return (source_dir() / "tests/support/xrdp_peer.sh").string(); }

// An xrdp at crypt level high as users run it (the packaged 2048-bit key and log level),
// with its key known to the settings file registry(); stopped when the object goes. ok() is false (and why() says why) when none can run here.
class xrdp_peer {
 public:
  xrdp_peer() {
    int status = 0;
    std::string check = run_output(peer_script() + " check 2>&1", &status);
    while (!check.empty() && std::isspace(static_cast<unsigned char>(check.back()))) check.pop_back();
    if (status != 0) { why_ = check.empty() ? "xrdp peer: cannot run here" : check; return; }
    std::istringstream answer(run_output(peer_script() + " start high 2048 packaged 2>/dev/null", &status));
    answer >> port_ >> dir_;
    if (status != 0 || port_ <= 0 || dir_.empty()) { why_ = "xrdp peer: did not start"; return; }
    std::ifstream pid_file(dir_ / "xrdp.pid");
    pid_file >> xrdp_pid_;
    if (xrdp_pid_ > 0) remember(xrdp_pid_);
    run_output(peer_script() + " trust " + build_dir().string() + " " + std::to_string(port_) + " " +
                   dir_.string() + " >/dev/null 2>&1",
               &status);
    if (status != 0) why_ = "xrdp peer: its key was not stored; see " + (dir_ / "trust-seed.log").string();
  }
  xrdp_peer(const xrdp_peer&) = delete;
  xrdp_peer& operator=(const xrdp_peer&) = delete;
  ~xrdp_peer() {
    if (dir_.empty()) return;
    int status = 0;
    run_output(peer_script() + " stop " + dir_.string() + " 2>&1", &status);
    forget(xrdp_pid_);
  }

  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The settings file in which the first runs stored the key: a start that trusts the server.
  fs::path registry() const { return dir_ / "trust-seed.reg"; }
  const fs::path& dir() const { return dir_; }

 private:
  std::string why_;
  int port_ = 0;
  fs::path dir_;
  pid_t xrdp_pid_ = 0;
};

// ---- an X server of our own

// Xvfb on a display it picks itself (-displayfd), of the given screen size; with fbdir its
// screen is also the file fbdir/Xvfb_screen0 (XWD), readable while it draws. ok() false when
// none came up.
class xvfb {
 public:
  explicit xvfb(const fs::path& dir, bool framebuffer_file = false, const std::string& screen = "480x640") {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    int named[2];
    if (pipe2(named, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", screen + "x24",
                                     "-nolisten", "tcp", "-noreset"};
    if (framebuffer_file) argv.insert(argv.end(), {"-fbdir", dir.string()});
    server_ = std::make_unique<child>(argv, std::vector<std::string>{}, dir / "xvfb.log", named[1]);
    close(named[1]);
    display_ = read_display(named[0]);
    close(named[0]);
  }
  bool ok() const { return !display_.empty(); }
  // "DISPLAY=:N" for a child's environment.
  std::string environment() const { return "DISPLAY=" + display_; }

 private:
  // The number arrives as one line once the server accepts clients; generous for a loaded machine.
  static std::string read_display(int fd) {
    std::string line;
    double end = now_s() + 60;
    char c;
    while (now_s() < end) {
      ssize_t n = read(fd, &c, 1);
      if (n <= 0) return "";
      if (c == '\n') return ":" + line;
      line += c;
    }
    return "";
  }

  std::unique_ptr<child> server_;
  std::string display_;
};

// ---- what the kernel says about a process

// The value of "Name:" in /proc/pid/status (kB for sizes); -1 when absent.
inline long status_field(const fs::path& status_file, const std::string& name) {
  std::ifstream in(status_file);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, name.size() + 1, name + ":") == 0) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
  return -1;
}

// Voluntary and involuntary context switches summed over every thread of pid: each one is
// a time the process went to sleep and woke, or was put aside.
inline long context_switches(pid_t pid) {
  long sum = 0;
  std::error_code e;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", e)) {
    sum += std::max(0L, status_field(task.path() / "status", "voluntary_ctxt_switches"));
    sum += std::max(0L, status_field(task.path() / "status", "nonvoluntary_ctxt_switches"));
  }
  return sum;
}

// Bytes the process has read through system calls (files and sockets).
inline long bytes_read(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long value = -1;
  while (in >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// Waits until pid has read nothing for quiet_s seconds (the login screen has arrived and
// been drawn); false when it died or kept reading for timeout_s.
inline bool wait_quiet(child& c, double quiet_s, double timeout_s) {
  long last = bytes_read(c.pid());
  double since = now_s();
  return wait_until([&] {
    if (!c.running()) return true;
    long now = bytes_read(c.pid());
    if (now != last) { last = now; since = now_s(); }
    return now_s() - since >= quiet_s;
  }, timeout_s, 50) && c.running();
}

// A fresh directory for this benchmark's files; removed when the object goes.
class temp_dir {
 public:
  explicit temp_dir(const std::string& name) {
    path_ = fs::temp_directory_path() / ("orvin-bench-" + name + "-" + std::to_string(getpid()));
    fs::create_directories(path_);
  }
  ~temp_dir() {
    std::error_code e;
    fs::remove_all(path_, e);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace live
