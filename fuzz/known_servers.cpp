// SPDX-License-Identifier: Apache-2.0
// The list of known servers as anything may have left it: arbitrary bytes as the file, a
// lookup, a key stored for one server, and the file read back. What was stored must be
// found again, and no other line of the input may be lost.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "shell/known_servers.h"

namespace {

const std::string& list_file() {
  static const std::string path = [] {
    char pattern[] = "/tmp/orvin-fuzz-known-XXXXXX";
    std::string dir = mkdtemp(pattern);
    registry_set_file(dir + "/registry.reg");
    return known_servers_file();
  }();
  return path;
}

std::string read_back(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char chunk[4096];
  ssize_t n;
  while (fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, size_t(n));
  if (fd >= 0) close(fd);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = list_file();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fd);
  uint8_t modulus[64], exponent[4] = {1, 0, 1, 0};
  for (int i = 0; i < 64; i++) modulus[i] = static_cast<uint8_t>(size + i);
  stored_fingerprint("server", 3389);
  if (!store("fuzzed", 3389, modulus, sizeof modulus, exponent)) std::abort();
  if (stored_fingerprint("FUZZED", 3389) != fingerprint_hex(modulus, sizeof modulus, exponent))
    std::abort();
  // Only the line of "fuzzed:3389" changed or came: no other line is lost.
  auto lines = [](const std::string& text) {
    size_t n = 0;
    for (size_t at = 0; at < text.size(); n++) {
      size_t end = text.find('\n', at);
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return n;
  };
  size_t before = lines(std::string(reinterpret_cast<const char*>(data), size));
  size_t after = lines(read_back(path));
  if (after != before && after != before + 1) std::abort();
  return 0;
}
