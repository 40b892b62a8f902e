// SPDX-License-Identifier: Apache-2.0
#include "rdp/client_info.h"

#include <openssl/crypto.h>

#include <cstring>

#include "rdp/licensing.h"
#include "rdp/mcs.h"
#include "rdp/security.h"

namespace {
constexpr size_t TEXT_LIMIT = 39;  // the logon's 40-byte ANSI buffers less their NUL
}

void client_info(uint32_t flags, const char* domain, const char* user, const char* password,
                 const char* shell, const char* directory) {
  char user_name[TEXT_LIMIT + 1] = {};
  std::memcpy(user_name, user, strnlen(user, TEXT_LIMIT));
  // Unsigned keys would send it in the clear (secure_send sends nothing then, but the
  // stream would keep it): without them there is no password to send.
  char secret[TEXT_LIMIT + 1] = {};
  if (security_ready()) std::memcpy(secret, password, strnlen(password, TEXT_LIMIT));
  if (secret[0]) flags |= INFO_AUTOLOGON;
  const char* texts[5] = {domain, user_name, secret, shell, directory};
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
  OPENSSL_cleanse(secret, sizeof secret);
  secure_send(s, SEC_INFO_PKT | SEC_ENCRYPT);
}
