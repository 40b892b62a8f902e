// SPDX-License-Identifier: Apache-2.0
// System time, run-time modules, the program's directory, directories for the settings and
// starting other programs.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string_view>
#include <thread>

#include "build_config.h"
#include "platform/platform.h"

extern char** environ;

uint64_t unix_time_to_file_time(int64_t seconds, uint32_t nanoseconds) {
  constexpr int64_t SECONDS_1601_TO_1970 = 11644473600;
  return static_cast<uint64_t>(seconds + SECONDS_1601_TO_1970) * 10000000u + nanoseconds / 100;
}

uint64_t system_time_as_file_time() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return unix_time_to_file_time(now.tv_sec, static_cast<uint32_t>(now.tv_nsec));
}

const std::string& program_directory() {
  static const std::string directory = [] {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string("./");
    std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/') + 1);
  }();
  return directory;
}

int make_parent_directories(const std::string& path) {
  size_t last = path.rfind('/');
  if (last == std::string::npos || last == 0) return 1;  // the working or root directory
  for (size_t i = 1; i <= last; i++)
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);  // existing ones fail harmlessly
  struct stat st;
  return stat(path.substr(0, last).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::FILE* create_private_file(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return nullptr;
  // An older file is made private before it is emptied and written; one that cannot be
  // made so (another user's) is left as it was.
  struct stat st;
  int ok = fstat(fd, &st) == 0 &&
           (!S_ISREG(st.st_mode) || (fchmod(fd, 0600) == 0 && ftruncate(fd, 0) == 0));
  std::FILE* file = ok ? fdopen(fd, "wb") : nullptr;
  if (!file) close(fd);
  return file;
}

namespace {

// The program's directory joined with a path relative to it; leading "../" steps are
// taken off the directory, so the path shown and stored names the file plainly.
std::string from_program_directory(const char* relative) {
  std::string dir = program_directory();
  std::string_view rest = relative;
  while (rest.starts_with("../") && dir.size() > 1) {
    dir.pop_back();  // the '/' at its end
    dir.resize(dir.rfind('/') + 1);
    rest.remove_prefix(3);
  }
  return dir + std::string(rest);
}

int file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Beside the program (the build tree) first, then where the install puts it; the first
// when neither has it.
std::string first_existing(const std::string& file, const char* installed_relative) {
  std::string beside = program_directory() + file;
  if (file_exists(beside)) return beside;
  std::string installed = from_program_directory(installed_relative) + file;
  return file_exists(installed) ? installed : beside;
}

}  // namespace

std::string resource_path(const char* name) {
  std::string file = name ? name : "";
  if (file.empty() || file.find('/') != std::string::npos) return "";
  return first_existing(file, ORVIN_DATA_FROM_BINDIR);
}

std::string module_file_name(const char* name) {
  std::string base = name ? name : "";
  // A module is only ever looked for beside the program or in its installed place, never
  // along a path.
  if (base.empty() || base.find('/') != std::string::npos) return "";
  for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
  if (base.empty()) return "";
  return first_existing("lib" + base + ".so", ORVIN_MODULES_FROM_BINDIR);
}

module_handle load_library(const char* name) {
  std::string file = module_file_name(name);
  return file.empty() ? nullptr : dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* get_proc_address(module_handle module, const char* symbol) {
  return module && symbol ? dlsym(module, symbol) : nullptr;
}

void free_library(module_handle module) {
  if (module) dlclose(module);
}

int start_process(const std::string& program, const std::string& argument) {
  if (program.empty()) return 0;
  std::string p = program, a = argument;
  char* argv[3] = {p.data(), a.empty() ? nullptr : a.data(), nullptr};
  pid_t pid;
  // The program it starts gets the default signal mask, not the one of the thread that
  // starts it (the UI thread blocks the ending signals for the thread that waits on them).
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return 0;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  int failed = posix_spawnp(&pid, p.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return 0;
  // Nobody waits for the program; this thread reaps it so it leaves no zombie.
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 1;
}
