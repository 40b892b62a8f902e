// SPDX-License-Identifier: Apache-2.0
// The program in a window of its own X server, connected to the scripted server while that
// streams without end (tests/support/flood_stream.h); keys are pressed with one xdotool
// that stays running, so a press costs no program start. Shared by the responsiveness test
// and the key latency benchmark; test or bench main thread.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/live_peer.h"
#include "tests/support/flood_stream.h"
#include "tests/support/scripted_server.h"

namespace flood_window {

// Why the window cannot be run here; empty when it can.
inline std::string missing_tool() {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"})
    if (access(tool, X_OK) != 0) return std::string(tool) + " is not installed";
  if (access(live::program().c_str(), X_OK) != 0) return "no " + live::program().string();
  return "";
}

// A scripted server whose key the settings directory already knows: a headless first run,
// which stores a first key, went first.
class trusted_server {
 public:
  explicit trusted_server(const live::fs::path& dir) : dir_(dir) {
    server_.config.connections = 1000;
    server_.config.read_timeout_ms = 60000;
    if (!scripted_server_start(server_)) return;
    live::child trust({live::program().string(), "--headless", "--registry", (dir / "trust.reg").string(),
                       "--exit-after", "0.5", address()},
                      {"XDG_CONFIG_HOME=" + dir.string()}, dir / "trust.log");
    live::wait_until([&] { return !trust.running(); }, 60);
    ok_ = live::fs::exists(dir / "known_servers");
  }
  ~trusted_server() { scripted_server_stop(server_); }
  trusted_server(const trusted_server&) = delete;
  trusted_server& operator=(const trusted_server&) = delete;

  bool ok() const { return ok_; }
  scripted_server& server() { return server_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(server_.port); }
  const live::fs::path& dir() const { return dir_; }

  // Waits until the last connection has ended, then forgets what was queued for it.
  void settle() {
    live::wait_until([&] { return server_.stage == STAGE_CLOSED || server_.stage == STAGE_NONE; }, 30);
    std::lock_guard<std::mutex> hold(server_.lock);
    server_.pending.clear();
  }

 private:
  live::fs::path dir_;
  scripted_server server_;
  bool ok_ = false;
};

// Scancode events the server has received so far.
inline size_t scancodes_received(scripted_server& s) {
  size_t n = 0;
  for (const client_pdu& p : scripted_server_log(s))
    for (const client_input_event& e : p.events) n += e.message_type == 4;
  return n;
}

// One run of the program in a window against the server, the stream of `kind` flowing once
// the session is active (FLOOD_NONE: an idle session).
class run {
 public:
  run(trusted_server& peer, const std::string& name, int kind, const std::vector<std::string>& options = {})
      : peer_(peer), name_(name) {
    live::fs::create_directories(peer.dir() / name);
    display_ = std::make_unique<live::xvfb>(peer.dir() / name);
    if (!display_->ok()) return;
    std::vector<std::string> argv = {live::program().string(), "--registry", registry().string(),
                                     "--snapshot", snapshot().string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(peer.address());
    if (kind != FLOOD_NONE) flood_stream_start(flood_, peer.server(), kind);
    // The toolkit's and font libraries' own allocations outlive a window program's exit: a
    // leak check there would judge them, not the program (the window scripts do the same).
    program_ = std::make_unique<live::child>(argv, std::vector<std::string>{display_->environment(),
                                             "XDG_CONFIG_HOME=" + peer.dir().string(),
                                             "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"},
                                             peer.dir() / (name + ".log"));
  }
  ~run() {
    if (keys_) pclose(keys_);
    program_.reset();
    flood_stream_stop(flood_);
    peer_.settle();
  }
  run(const run&) = delete;
  run& operator=(const run&) = delete;

  live::fs::path registry() const { return peer_.dir() / (name_ + ".reg"); }
  live::fs::path snapshot() const { return peer_.dir() / (name_ + ".png"); }
  std::string log() const {
    std::ifstream in(peer_.dir() / (name_ + ".log"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  live::child& program() { return *program_; }
  flood_stream& flood() { return flood_; }

  // The window is up and the server has sent at least `updates` of the stream (idle: the
  // session is active).
  bool flowing(unsigned updates, double timeout_s) {
    if (!program_) return false;
    if (window_.empty() && !live::wait_until([&] { return find_window(); }, timeout_s, 50)) return false;
    scripted_server& s = peer_.server();
    return live::wait_until([&] {
      return flood_.server ? flood_.pushed >= updates : s.stage >= STAGE_UPDATES_SENT && s.stage < STAGE_CLOSED;
    }, timeout_s);
  }

  // Presses a key over the window through the xdotool that stays running.
  void press_key(const char* key) {
    if (!keys_) {
      keys_ = popen((display_->environment() + " /usr/bin/xdotool - >/dev/null 2>&1").c_str(), "w");
      if (!keys_) return;
      std::fprintf(keys_, "mousemove --window %s 120 120\n", window_.c_str());
    }
    std::fprintf(keys_, "key %s\n", key);
    std::fflush(keys_);
  }

 private:
  bool find_window() {
    int status = 0;
    std::string out = live::run_output(display_->environment() +
                                           " /usr/bin/xdotool search --name '^Orvin RD$' 2>/dev/null",
                                       &status);
    window_ = out.substr(0, out.find('\n'));
    return !window_.empty();
  }

  trusted_server& peer_;
  std::string name_;
  std::unique_ptr<live::xvfb> display_;
  std::unique_ptr<live::child> program_;
  flood_stream flood_;
  std::string window_;
  FILE* keys_ = nullptr;
};

}  // namespace flood_window
