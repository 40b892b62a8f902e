// SPDX-License-Identifier: Apache-2.0
// Linked into every benchmark: it runs with a configuration directory of its own, made before
// main and removed at its end, so neither it nor a program it starts reads or writes the
// user's settings and known servers (a first connection stores the server's key).
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

struct private_config_home {
  std::string dir;
  private_config_home() {
    char name[] = "/tmp/orvin-bench-config.XXXXXX";
    if (!mkdtemp(name)) abort();  // better no figure than one that wrote the user's files
    dir = name;
    setenv("XDG_CONFIG_HOME", name, 1);
  }
  ~private_config_home() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

private_config_home config_home;

}  // namespace
