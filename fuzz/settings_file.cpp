// SPDX-License-Identifier: Apache-2.0
// The settings file as anything may have left it: arbitrary bytes loaded into the settings
// (numbers, texts, sealed passwords, the per-server logons), saved and loaded again. The
// second load must give what the first one did.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gfx/view_state.h"
#include "platform/platform.h"
#include "shell/settings.h"

namespace {

const std::string& settings_file() {
  static const std::string path = [] {
    platform_use_backend(headless_backend());
    char pattern[] = "/tmp/orvin-fuzz-settings-XXXXXX";
    return std::string(mkdtemp(pattern)) + "/registry.reg";
  }();
  return path;
}

bool same_settings(const settings_record& a, const settings_record& b) {
  if (a.host != b.host || a.userid != b.userid || a.password != b.password ||
      a.startimage != b.startimage || a.autorecon != b.autorecon || a.mousemove != b.mousemove)
    return false;
  for (int i = 0; i < HISTORY_ENTRIES; i++)
    if (a.history[i] != b.history[i] || a.history_user[i] != b.history_user[i] ||
        a.history_password[i] != b.history_password[i])
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = settings_file();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fd);
  registry_set_file(path);
  load_settings();
  settings_record first = settings;
  if (!save_settings()) std::abort();
  registry_set_file(path);
  settings = {};
  load_settings();
  if (!same_settings(first, settings)) std::abort();
  return 0;
}
