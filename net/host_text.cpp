// SPDX-License-Identifier: Apache-2.0
// Parsing of the server text into host and port. Nothing is guessed: a port that is not a
// number is refused rather than read as the default, so the text connects where it says.
#include "net/host_text.h"

#include <cstring>

namespace {

constexpr int PORT_DIGITS = 5;

// A port written as 1 to 5 digits with a value from 1 to 65535; -1 otherwise.
int port_number(const char* text) {
  size_t digits = std::strspn(text, "0123456789");
  if (digits == 0 || digits > PORT_DIGITS || text[digits] != 0) return -1;
  int port = 0;
  for (size_t i = 0; i < digits; i++) port = port * 10 + (text[i] - '0');
  return port >= 1 && port <= 65535 ? port : -1;
}

host_text_fault character_fault(const char* text) {
  for (const char* c = text; *c; c++) {
    if (*c == ' ' || *c == '\t') return HOST_TEXT_SPACE;
    unsigned char u = static_cast<unsigned char>(*c);
    if (u < 0x20 || u >= 0x7F) return HOST_TEXT_BAD_CHARACTER;
  }
  return HOST_TEXT_OK;
}

// Where the host ends: after "]" for a bracketed address, at the one colon otherwise; null
// when the brackets are not closed or an address with several colons has none.
const char* host_end(const char* text) {
  if (text[0] == '[') {
    const char* close = std::strchr(text, ']');
    return close ? close + 1 : nullptr;
  }
  const char* colon = std::strchr(text, ':');
  if (colon && std::strchr(colon + 1, ':')) return nullptr;
  return colon ? colon : text + std::strlen(text);
}

}  // namespace

host_text_fault parse_host_text(const char* text, char (&host)[HOST_NAME_SIZE], int* port) {
  if (host_text_fault f = character_fault(text)) return f;
  const char* end = host_end(text);
  if (!end) return HOST_TEXT_BRACKETS;
  size_t length = static_cast<size_t>(end - text);
  if (length == 0 || (text[0] == '[' && length == 2)) return HOST_TEXT_NO_HOST;
  if (length >= HOST_NAME_SIZE) return HOST_TEXT_TOO_LONG;
  if (*end != 0 && *end != ':') return HOST_TEXT_BRACKETS;  // "[::1]x"
  *port = *end ? port_number(end + 1) : DEFAULT_RDP_PORT;
  if (*port < 0) return HOST_TEXT_BAD_PORT;
  std::memcpy(host, text, length);
  host[length] = 0;
  return HOST_TEXT_OK;
}
