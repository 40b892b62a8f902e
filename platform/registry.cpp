// SPDX-License-Identifier: Apache-2.0
// The registry: one text file of [HKEY_LOCAL_MACHINE\...] sections with "name"=dword:,
// "name"="text" and "name"=hex: lines. Lines that do not parse are kept verbatim and
// written back in place. The file is read once, at the first open after it was chosen;
// changes stay in memory until a key is closed or flushed, and then the whole file is
// written once: into a new temporary file (exclusive creation, mode 0600) in the same
// directory, synced and renamed over it, so a crash leaves the old or the new file whole.
// The file is opened without blocking and read only when it is a regular file within the
// size limit; one that is not read is never written over. A link is written through: the
// file it leads to is replaced, the link stays.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <openssl/crypto.h>

#include "platform/registry_text.h"

struct registry_key_record {
  std::string section;  // "HKEY_LOCAL_MACHINE\Software\..."
};

namespace {

// A settings file is a few kilobytes; this bounds what a wrong --registry can make us read.
constexpr size_t FILE_LIMIT = size_t{1} << 20;
constexpr int LINK_LIMIT = 40;  // links followed before giving up, as the kernel does

std::string chosen_file;
std::string loaded_file;  // the file that `lines` holds; empty before the first read
int loaded = 0;
int changed = 0;  // lines differ from the file
std::string read_problem;  // why the loaded file was not read (and so is not written)
std::string save_problem;  // why the last write failed
std::vector<registry_line> lines;

std::string default_file() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string base = xdg && *xdg ? xdg : std::string(home && *home ? home : ".") + "/.config";
  return base + "/orvin-rd/registry.reg";
}

std::string why_not_read(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "it is a directory";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (static_cast<uint64_t>(st.st_size) > FILE_LIMIT) return "it is larger than 1 MiB";
  return "";
}

// Non-blocking, so a FIFO or a device named as the file cannot hold up the start; reads at
// most the limit and a byte more, so a file that grows while it is read is caught too.
std::string read_whole_file(const std::string& path, std::string* problem) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) *problem = std::strerror(errno);  // a missing file is an empty registry
    return text;
  }
  struct stat st;
  *problem = fstat(fd, &st) == 0 ? why_not_read(st) : std::strerror(errno);
  char chunk[4096];
  while (problem->empty()) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *problem = std::strerror(errno);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
    if (text.size() > FILE_LIMIT) *problem = "it is larger than 1 MiB";
  }
  close(fd);
  if (!problem->empty()) {
    OPENSSL_cleanse(text.data(), text.size());  // it may hold a plain password of old
    text.clear();
  }
  return text;
}

// The file a path names once its links are followed (the path itself when it is no link);
// a link's target need not exist yet. Empty when the links go round or too deep.
std::string link_target(std::string path) {
  for (int depth = 0; depth < LINK_LIMIT; depth++) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return "";
    target.resize(static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (target[0] != '/' && slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    path = target;
  }
  return "";
}

int save_if_changed();

// Reads the chosen file unless it is the one already in memory.
void load() {
  const std::string& path = registry_file();
  if (loaded && loaded_file == path) return;
  save_if_changed();  // what was changed in the file read before goes there first
  lines.clear();
  loaded = 1;
  changed = 0;
  loaded_file = path;
  read_problem.clear();
  save_problem.clear();
  std::string text = read_whole_file(path, &read_problem);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(parse_registry_line(text.substr(start, end - start)));
    start = end + 1;
  }
  OPENSSL_cleanse(text.data(), text.size());
}

int write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    done += static_cast<size_t>(n);
  }
  return 1;
}

// The rename itself is made durable too; a directory that cannot be synced changes nothing.
void sync_directory(const std::string& path) {
  std::string directory = path.substr(0, path.rfind('/') + 1);
  int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// A fresh name from mkostemp (O_CREAT | O_EXCL, mode 0600) beside the file the path leads
// to: nothing planted at a temporary name is ever opened or followed, and a link to the
// file stays a link. Empty when written, else why not.
std::string write_file(const std::string& name) {
  if (!read_problem.empty()) return read_problem;  // what was not read is never written over
  std::string path = link_target(name);
  if (path.empty()) return "its links go round or too deep";
  make_parent_directories(path);
  std::string temporary = path + ".XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  std::string text;
  for (const registry_line& l : lines) text += format_registry_line(l) + "\n";
  errno = 0;
  int ok = fchmod(fd, 0600) == 0 && write_all(fd, text) && fsync(fd) == 0;
  int error = errno;
  OPENSSL_cleanse(text.data(), text.size());
  if (close(fd) != 0 && ok) ok = 0, error = errno;
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = 0, error = errno;
  if (!ok) {
    unlink(temporary.c_str());
    return std::strerror(error ? error : EIO);
  }
  sync_directory(path);
  return "";
}

int save() {
  save_problem = write_file(loaded_file);
  return save_problem.empty();
}

int save_if_changed() {
  if (!loaded || !changed) return 1;
  if (!save()) return 0;
  changed = 0;
  return 1;
}

// Index of the section header, or -1.
int find_section(const std::string& section) {
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].kind == REGISTRY_SECTION && strcasecmp(lines[i].text.c_str(), section.c_str()) == 0)
      return static_cast<int>(i);
  return -1;
}

// End of the section that starts at header: the next header or the end.
size_t section_end(int header) {
  size_t i = static_cast<size_t>(header) + 1;
  while (i < lines.size() && lines[i].kind != REGISTRY_SECTION) i++;
  return i;
}

int find_value(const std::string& section, const std::string& name) {
  int header = find_section(section);
  if (header < 0) return -1;
  for (size_t i = header + 1, end = section_end(header); i < end; i++)
    if (lines[i].kind == REGISTRY_VALUE && strcasecmp(lines[i].name.c_str(), name.c_str()) == 0)
      return static_cast<int>(i);
  return -1;
}

int add_section(const std::string& section) {
  registry_line header;
  header.kind = REGISTRY_SECTION;
  header.text = section;
  lines.push_back(header);
  return static_cast<int>(lines.size()) - 1;
}

std::string section_of(const char16_t* path) {
  return "HKEY_LOCAL_MACHINE\\" + wide_to_utf8(path ? path : u"");
}

std::string name_of(const char16_t* name) { return wide_to_utf8(name ? name : u""); }

// A value that goes leaves no copy behind in freed memory (it may have been a password).
void wipe(registry_line& line) {
  OPENSSL_cleanse(line.data.data(), line.data.size());
  OPENSSL_cleanse(line.text.data(), line.text.size());
}

}  // namespace

void registry_set_file(const std::string& path) {
  save_if_changed();
  loaded = 0;
  chosen_file = path;
}

const std::string& registry_file() {
  static std::string fallback;
  if (!chosen_file.empty()) return chosen_file;
  fallback = default_file();
  return fallback;
}

int reg_open_key(const char16_t* path, registry_key* out) {
  load();
  std::string section = section_of(path);
  if (!out || find_section(section) < 0) return 0;
  *out = new registry_key_record{section};
  return 1;
}

int reg_create_key(const char16_t* path, registry_key* out) {
  load();
  if (!out) return 0;
  std::string section = section_of(path);
  if (find_section(section) < 0) {
    add_section(section);
    changed = 1;
  }
  *out = new registry_key_record{section};
  return 1;
}

int reg_flush_key(registry_key key) { return key ? save_if_changed() : 0; }

void reg_close_key(registry_key key) {
  if (!key) return;
  save_if_changed();
  delete key;
}

int reg_query_value(registry_key key, const char16_t* name, uint32_t* type, void* buffer,
                    uint32_t* size) {
  load();
  if (!key || !size) return 0;
  int i = find_value(key->section, name_of(name));
  if (i < 0) return 0;
  const registry_line& v = lines[i];
  uint32_t capacity = *size;
  *size = static_cast<uint32_t>(v.data.size());
  if (type) *type = v.type;
  if (!buffer) return 1;  // a size query
  if (v.data.size() > capacity) return 0;
  if (!v.data.empty()) std::memcpy(buffer, v.data.data(), v.data.size());
  return 1;
}

int reg_set_value(registry_key key, const char16_t* name, uint32_t type, const void* data,
                  uint32_t size) {
  load();
  if (!key || !name || (size && !data)) return 0;
  registry_line v;
  if (!make_registry_value(name_of(name), type, static_cast<const uint8_t*>(data), size, &v))
    return 0;
  int i = find_value(key->section, v.name);
  if (i >= 0) {
    // The same value again changes nothing, so an unchanged store is not written at all.
    const registry_line& old = lines[i];
    if (old.name == v.name && old.type == v.type && old.data == v.data) return 1;
    wipe(lines[i]);
    lines[i] = v;
  } else {
    int header = find_section(key->section);
    if (header < 0) header = add_section(key->section);
    size_t at = section_end(header);
    while (at > static_cast<size_t>(header) + 1 && lines[at - 1].kind == REGISTRY_RAW &&
           lines[at - 1].text.empty())
      at--;  // before the blank lines that end the section
    lines.insert(lines.begin() + at, v);
  }
  changed = 1;
  return 1;
}

int reg_delete_value(registry_key key, const char16_t* name) {
  load();
  if (!key) return 0;
  int i = find_value(key->section, name_of(name));
  if (i < 0) return 0;
  wipe(lines[i]);
  lines.erase(lines.begin() + i);
  changed = 1;
  return 1;
}

const std::string& registry_problem() { return read_problem.empty() ? save_problem : read_problem; }
