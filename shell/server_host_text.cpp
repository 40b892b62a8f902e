// SPDX-License-Identifier: Apache-2.0
// Checking the server text the user gave before anything connects to it.
#include "shell/server_host_text.h"

#include <cstring>
#include <iterator>

#include "rdp/session.h"

namespace {

// Indexed by host_text_fault.
constexpr const char16_t* FAULT_WORDS[] = {
    u"",
    u"No server name was given",
    u"The server name must not contain a space",
    u"The server name may hold only ASCII letters, digits and punctuation",
    u"The port must be a number from 1 to 65535.",
    u"An IPv6 address goes in brackets, as in [::1]:3389",
    u"The server name is longer than 59 characters",
};
static_assert(std::size(FAULT_WORDS) == HOST_TEXT_TOO_LONG + 1);

int is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

// The trimmed text in host, and its fault (ASCII only: another character would reach the
// name lookup as something else).
host_text_fault checked(const std::u16string& text, char (&host)[HOST_TEXT_SIZE]) {
  host[0] = 0;
  std::u16string trimmed = trimmed_host_text(text);
  if (trimmed.size() > static_cast<size_t>(HOST_TEXT_CHARS)) return HOST_TEXT_TOO_LONG;
  for (char16_t c : trimmed) {
    if (c == u'\t') return HOST_TEXT_SPACE;
    if (c < 0x20 || c >= 0x7F) return HOST_TEXT_BAD_CHARACTER;
  }
  std::string ascii(trimmed.begin(), trimmed.end());
  char name[HOST_NAME_SIZE];
  int port = 0;
  host_text_fault fault = parse_host_text(ascii.c_str(), name, &port);
  if (fault == HOST_TEXT_OK) std::memcpy(host, ascii.c_str(), ascii.size() + 1);
  return fault;
}

}  // namespace

std::u16string trimmed_host_text(const std::u16string& text) {
  size_t first = 0, last = text.size();
  while (first < last && is_blank(text[first])) first++;
  while (last > first && is_blank(text[last - 1])) last--;
  return text.substr(first, last - first);
}

std::u16string host_text_problem(const std::u16string& text) {
  char host[HOST_TEXT_SIZE];
  return FAULT_WORDS[checked(text, host)];
}

int server_host_text(const std::u16string& text, char (&host)[HOST_TEXT_SIZE]) {
  return checked(text, host) == HOST_TEXT_OK;
}
