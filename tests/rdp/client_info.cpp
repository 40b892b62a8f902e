// SPDX-License-Identifier: Apache-2.0
// The client info PDU as the server decrypts it, against literal bytes.
#include "rdp/client_info.h"

#include <gtest/gtest.h>

#include "net/net_worker.h"
#include "rdp/mcs.h"
#include "rdp/security.h"
#include "tests/support/sample_keys.h"
#include "tests/support/server_crypto.h"
#include "tests/support/wire_capture.h"

namespace {

const bytes CLIENT_RANDOM = hex(SAMPLE_RANDOM_HEX);
const bytes SERVER_RANDOM = hex("1011772030610a12e434a11ef2c39f317da45f01893496e0ff1108697f1ac3d2");
const bytes ENCRYPT_KEY = hex("98d1265c3a1ba2469d7a2acfbc0fafd9");
const bytes MAC_KEY = hex("ec531a8b7aad52da47918d3e3ac7eb10");

// The payload as the server reads it: the header checked, the MAC verified, RC4 undone.
bytes sent_payload(const bytes& sent) {
  EXPECT_GE(sent.size(), 27u);
  if (sent.size() < 27) return {};
  EXPECT_EQ(bytes(sent.begin() + 15, sent.begin() + 19), hex("48000000"));
  bytes plain = server_rc4_once(ENCRYPT_KEY, bytes(sent.begin() + 27, sent.end()));
  EXPECT_EQ(bytes(sent.begin() + 19, sent.begin() + 27), server_mac(MAC_KEY, plain.data(), plain.size()));
  return plain;
}

TEST(ClientInfo, PasswordGoesInWithAutoLogonAndOnlyThen) {
  const struct {
    const char* user;
    const char* password;
    const char* payload;
  } rows[] = {
      // No password: the PDU as it always was.
      {"bob", "",
       "00000000" "33000000" "0000" "0600" "0000" "0000" "0000"
       "0000" "62006f0062000000" "0000" "0000" "0000"},
      {"", "",
       "00000000" "33000000" "0000" "0000" "0000" "0000" "0000" "0000" "0000" "0000" "0000" "0000"},
      // A password: INFO_AUTOLOGON (0x08) added, its length and its 16-bit characters.
      {"bob", "pw",
       "00000000" "3b000000" "0000" "0600" "0400" "0000" "0000"
       "0000" "62006f0062000000" "700077000000" "0000" "0000"},
      // Cut at 39 bytes like the user name.
      {"", "0123456789012345678901234567890123456789",
       "00000000" "3b000000" "0000" "0000" "4e00" "0000" "0000" "0000" "0000"
       "30003100320033003400350036003700380039003000310032003300340035003600370038003900"
       "300031003200330034003500360037003800390030003100320033003400350036003700380000"
       "00" "0000" "0000"},
  };
  mcs_user_id = 6;
  for (auto& r : rows) {
    derive_session_keys(CLIENT_RANDOM.data(), SERVER_RANDOM.data(), 2);
    security_state.ready = 1;
    wire_capture w;
    client_info(0x33, "", r.user, r.password, "", "");
    EXPECT_EQ(sent_payload(w.take()), hex(r.payload)) << r.password;
  }
}

// Without keys nothing goes out, and the password is not put into the stream either.
TEST(ClientInfo, NoKeysNoPassword) {
  security_clear();
  wire_capture w;
  client_info(0x33, "", "bob", "secret", "", "");
  EXPECT_TRUE(w.take().empty());
  const std::string stream_bytes(reinterpret_cast<const char*>(out_stream.data), out_stream.capacity);
  EXPECT_EQ(stream_bytes.find(std::string("s\0e\0c\0r\0e\0t", 11)), std::string::npos);
}

}  // namespace
