// SPDX-License-Identifier: Apache-2.0
// The line format of the registry file: [section], "name"=dword:0000001e,
// "name"="text" (\\ and \" escaped, plus \n and \r so a text with a line break cannot split
// its line), "name"=hex:01,02. Texts are UTF-8 in the file.
#include "platform/registry_text.h"

#include <cstdio>

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

std::string quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\', out += c;
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out + "\"";
}

// Reads a quoted text at line[*i]; 0 when it is not one.
int unquote(const std::string& line, size_t* i, std::string* out) {
  if (*i >= line.size() || line[*i] != '"') return 0;
  // *i moves only on success, to just past the closing quote; on failure *out may hold part of the
  // text, so the caller must drop it.
  for (size_t k = *i + 1; k < line.size(); k++) {
    char c = line[k];
    if (c == '"') {
      *i = k + 1;
      return 1;
    }
    if (c != '\\') {
      *out += c;
      continue;
    }
    // A backslash at the end or before an unknown letter fails the whole text, so the line stays
    // raw instead of being rewritten with a changed meaning.
    if (++k >= line.size()) return 0;
    char e = line[k];
    if (e == '\\' || e == '"') *out += e;
    else if (e == 'n') *out += '\n';
    else if (e == 'r') *out += '\r';
    else return 0;
  }
  return 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// at may equal s.size(), which compares as empty, but must not pass it, or compare throws.
int starts_with(const std::string& s, size_t at, const char* prefix) {
  return s.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Low byte first, then a two-byte terminator: "A" becomes 41 00 00 00, and an empty text 00 00.
std::vector<uint8_t> wide_bytes(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) bytes.push_back(c & 0xFF), bytes.push_back(c >> 8);
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// The data after '=': 1 and the type and bytes, or 0.
int parse_data(const std::string& s, size_t i, registry_line* v) {
  if (starts_with(s, i, "dword:")) {
    i += 6;
    uint32_t value = 0;
    size_t digits = 0;
    for (; i < s.size() && hex_value(s[i]) >= 0; i++, digits++) value = value << 4 | hex_value(s[i]);
    // A ninth digit would already have shifted the first one out of value, so the count is what
    // refuses it. Fewer than eight are fine: dword:1e is stored as 1e 00 00 00.
    if (digits == 0 || digits > 8 || i != s.size()) return 0;
    v->type = REG_DWORD;
    v->data = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return 1;
  }
  if (starts_with(s, i, "hex:")) {
    i += 4;
    v->type = REG_BINARY;
    // Nothing after "hex:" skips the loop and is a valid empty value.
    while (i < s.size()) {
      if (i + 1 >= s.size() || hex_value(s[i]) < 0 || hex_value(s[i + 1]) < 0) return 0;
      v->data.push_back(static_cast<uint8_t>(hex_value(s[i]) << 4 | hex_value(s[i + 1])));
      i += 2;
      if (i < s.size() && s[i++] != ',') return 0;
      // The line above has stepped past the comma, so "01," arrives here at the end and is
      // refused, while "01,02" goes round again.
      if (i == s.size() && s.back() == ',') return 0;
    }
    return 1;
  }
  std::string text;
  if (!unquote(s, &i, &text) || i != s.size()) return 0;
  v->type = REG_SZ;
  v->data = wide_bytes(utf8_to_wide(text));
  return 1;
}

std::string trim_end(const std::string& s) {
  size_t n = s.size();
  while (n && (s[n - 1] == '\r' || s[n - 1] == ' ' || s[n - 1] == '\t')) n--;
  return s.substr(0, n);
}

}  // namespace

registry_line parse_registry_line(const std::string& line) {
  registry_line raw;
  raw.text = line;
  // Only this copy is trimmed: a raw line keeps its trailing blanks and carriage return, a parsed
  // one loses them when written back.
  std::string s = trim_end(line);
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
    registry_line section;
    section.kind = REGISTRY_SECTION;
    section.text = s.substr(1, s.size() - 2);
    return section;
  }
  registry_line v;
  v.kind = REGISTRY_VALUE;
  size_t i = 0;
  // parse_data may have half filled v before it fails, which is why the untouched raw is returned.
  if (!unquote(s, &i, &v.name) || i >= s.size() || s[i] != '=' || !parse_data(s, i + 1, &v))
    return raw;
  return v;
}

std::string format_registry_line(const registry_line& line) {
  if (line.kind == REGISTRY_RAW) return line.text;
  if (line.kind == REGISTRY_SECTION) return "[" + line.text + "]";
  std::string out = quote(line.name) + "=";
  const std::vector<uint8_t>& d = line.data;
  if (line.type == REG_DWORD && d.size() == 4) {
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x",
                  unsigned(d[0] | d[1] << 8 | d[2] << 16 | uint32_t(d[3]) << 24));
    return out + text;
  }
  if (line.type == REG_SZ) {
    return out + quote(wide_to_utf8(wide_from_bytes(d.data(), d.size())));
  }
  out += "hex:";
  for (size_t i = 0; i < d.size(); i++) {
    // The comma goes before each byte but the first, because parse_data refuses a trailing one.
    if (i) out += ',';
    out += hex_digits[d[i] >> 4];
    out += hex_digits[d[i] & 15];
  }
  return out;
}

int make_registry_value(const std::string& name, uint32_t type, const uint8_t* data,
                        uint32_t size, registry_line* out) {
  // Filled here and copied out at the end, so a refused value leaves *out as it was.
  registry_line v;
  v.kind = REGISTRY_VALUE;
  v.name = name;
  v.type = type;
  if (type == REG_DWORD) {
    if (size != 4) return 0;
    v.data.assign(data, data + 4);
  } else if (type == REG_SZ) {
    // Up to the first terminator (or the given size), stored with one terminator.
    v.data = wide_bytes(wide_from_bytes(data, size));
  } else if (type == REG_BINARY) {
    // data may be null when size is 0, as reg_set_value lets through.
    if (size) v.data.assign(data, data + size);
  } else {
    return 0;
  }
  *out = v;
  return 1;
}
