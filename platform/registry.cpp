// The registry: one text file of [HKEY_LOCAL_MACHINE\...] sections with "name"=dword:,
// "name"="text" and "name"=hex: lines. Lines that do not parse are kept verbatim and
// written back in place. Every change rewrites the file through a temporary file that is
// flushed, synced and renamed over it, so a crash leaves the old or the new file whole.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/registry_text.h"

struct registry_key_record {
  std::string section;  // "HKEY_LOCAL_MACHINE\Software\..."
};

namespace {

std::string chosen_file;
std::vector<registry_line> lines;

std::string default_file() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string base = xdg && *xdg ? xdg : std::string(home && *home ? home : ".") + "/.config";
  return base + "/orvin-rd/registry.reg";
}

void make_parent_directories(const std::string& path) {
  for (size_t i = 1; i < path.size(); i++)
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);  // existing ones fail harmlessly
}

void load() {
  lines.clear();
  FILE* f = std::fopen(registry_file().c_str(), "rb");
  if (!f) return;  // a missing file is an empty registry
  std::string line;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\n') {
      lines.push_back(parse_registry_line(line));
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty()) lines.push_back(parse_registry_line(line));
  std::fclose(f);
}

int save() {
  const std::string& path = registry_file();
  make_parent_directories(path);
  std::string temporary = path + ".tmp" + std::to_string(getpid());
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return 0;
  std::string text;
  for (const registry_line& l : lines) text += format_registry_line(l) + "\n";
  int ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temporary.c_str());
  return ok;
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

}  // namespace

void registry_set_file(const std::string& path) { chosen_file = path; }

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
    if (!save()) return 0;
  }
  *out = new registry_key_record{section};
  return 1;
}

void reg_close_key(registry_key key) { delete key; }

int reg_query_value(registry_key key, const char16_t* name, uint32_t* type, void* buffer,
                    uint32_t* size) {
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
  if (!key || !name || (size && !data)) return 0;
  registry_line v;
  if (!make_registry_value(name_of(name), type, static_cast<const uint8_t*>(data), size, &v))
    return 0;
  int i = find_value(key->section, v.name);
  if (i >= 0) {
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
  return save();
}

int reg_delete_value(registry_key key, const char16_t* name) {
  if (!key) return 0;
  int i = find_value(key->section, name_of(name));
  if (i < 0) return 0;
  lines.erase(lines.begin() + i);
  return save();
}
