#include "rdp/client_info.h"

#include <cstring>

#include "rdp/licensing.h"
#include "rdp/mcs.h"
#include "rdp/security.h"

namespace {
constexpr size_t USER_NAME_LIMIT = 39;  // the logon's 40-byte ANSI buffer less its NUL
}

void client_info(uint32_t flags, const char* domain, const char* user, const char* password,
                 const char* shell, const char* directory) {
  char user_name[USER_NAME_LIMIT + 1] = {};
  std::memcpy(user_name, user, strnlen(user, USER_NAME_LIMIT));
  const char* texts[5] = {domain, user_name, password, shell, directory};
  size_t lengths[5];
  size_t total = 28;
  for (int i = 0; i < 5; ++i) {
    lengths[i] = 2 * std::strlen(texts[i]);
    total += lengths[i];
  }
  licensing_begin(user_name);
  stream& s = secure_begin(SEC_INFO_PKT | SEC_ENCRYPT, static_cast<unsigned>(total));
  out_u32_le(s, 0);  // code page
  out_u32_le(s, flags);
  for (size_t length : lengths) out_u16_le(s, static_cast<uint16_t>(length));
  for (int i = 0; i < 5; ++i) put_wide_text(s, texts[i], lengths[i]);
  out_finish(s);
  secure_send(s, SEC_INFO_PKT | SEC_ENCRYPT);
}
