// What the client takes from the scripted server and what it refuses: the server's
// certificate, unprotected updates where the server encrypts, a broken signature, the
// offered key length and auto logon.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gfx/surface.h"
#include "net/net_worker.h"
#include "rdp/security.h"
#include "rdp/session.h"
#include "tests/support/client_harness.h"
#include "tests/support/scripted_server.h"
#include "tests/support/server_keys.h"
#include "tests/support/server_wire.h"

namespace {

constexpr uint32_t RED = 0x000000FF;

uint32_t pixel(int x, int y) { return back_buffer.row(y)[x] & 0x00FFFFFF; }

// Palette entry 0x21 is red; an 8 x 4 block of it at (x, y), as an update of the kind given.
server_update red_palette() {
  byte_vector rgb(768, 0);
  rgb[0x21 * 3] = 0xFF;
  return {UPDATE_SLOW_PATH, 2, palette_update_body(rgb), 0};
}
server_update red_block(int kind, int x, int y, int bad_mac = 0) {
  byte_vector body = bitmap_update_body(x, y, 8, 4, byte_vector(32, 0x21));
  bool fast = kind == UPDATE_FAST_PATH || kind == UPDATE_FAST_PATH_ENCRYPTED;
  return {kind, 2, fast ? fastpath_update(1, body) : body, bad_mac};
}

byte_vector key_field() {
  byte_vector m(server_key_modulus, server_key_modulus + 64);
  m.insert(m.end(), 8, 0);
  return m;
}
const byte_vector SERVER_EXPONENT(server_key_public_exponent, server_key_public_exponent + 4);

class Trust : public ::testing::Test {
 protected:
  std::unique_ptr<scripted_server> server;
  void SetUp() override {
    harness_setup();
    fill_rect(0, 0, 800, 600, 0);
    server = std::make_unique<scripted_server>();
  }
  void TearDown() override { finish(); }
  void finish() {
    session_disconnect();
    harness_run_for(50);
    if (server) scripted_server_stop(*server);
    session_opts = session_options();
  }
  // A fresh server for the next row of a table.
  scripted_server& next() {
    finish();
    fill_rect(0, 0, 800, 600, 0);
    server = std::make_unique<scripted_server>();
    return *server;
  }
  void start() {
    ASSERT_TRUE(scripted_server_start(*server));
    harness_connect(server->port);
  }
  bool run_until_updates(int x, int y) {
    return harness_run_until(
        [&] { return server->stage == STAGE_UPDATES_SENT && pixel(x, y) == RED; }, 30000);
  }
  void expect_no_server_errors() {
    for (const std::string& e : scripted_server_errors(*server)) ADD_FAILURE() << e;
  }
};

// Each certificate is accepted, or refused with its warning before anything is sent under
// its key: the server sees the disconnect request and nothing else after its response.
TEST_F(Trust, ServerCertificatesAreCheckedBeforeAnyKeyIsUsed) {
  byte_vector bad_signature = server_signed_certificate(SERVER_EXPONENT, key_field());
  bad_signature[bad_signature.size() - 40] ^= 0x01;
  auto modulus_with = [](size_t at, uint8_t value) {
    byte_vector m = key_field();
    m[at] = value;
    return server_signed_certificate(SERVER_EXPONENT, m);
  };
  const struct {
    const char* what;
    byte_vector certificate;  // empty: the server's own
    int zero_length;
    const char16_t* warning;  // null: accepted
  } rows[] = {
      {"good", {}, 0, nullptr},
      {"bad signature", bad_signature, 0,
       u"The server's certificate is not signed with the terminal server key; the server may "
       u"not be who it claims to be."},
      {"exponent 1", server_signed_certificate({1, 0, 0, 0}, key_field()), 0,
       u"The server's RSA key has the public exponent 1; an odd exponent of at least 3 is needed."},
      {"even modulus", modulus_with(0, server_key_modulus[0] & 0xFE), 0,
       u"The server's 512-bit RSA key is not usable: its modulus is even."},
      {"511-bit", modulus_with(63, server_key_modulus[63] & 0x7F), 0,
       u"The server's RSA key is not usable: its modulus is shorter than the 512 bits it claims."},
      {"513-bit", modulus_with(64, 0x01), 0,
       u"The server's RSA key is not usable: its modulus is longer than the 512 bits it claims."},
      {"zero-length", {}, 1, u"The server's certificate or key is not supported."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    scripted_server& s = next();
    s.config.certificate = r.certificate;
    s.config.certificate_length_zero = r.zero_length;
    s.config.updates = {red_palette(), red_block(UPDATE_SLOW_PATH, 16, 16)};
    int boxes = headless_message_box_count();
    start();
    if (!r.warning) {
      ASSERT_TRUE(run_until_updates(16, 16)) << "server stage " << s.stage;
      expect_no_server_errors();
      continue;
    }
    // The refusal's warning box shows security_failure_text(); a loss report racing the
    // close may add a second box after it, so the reason is read from the session.
    ASSERT_TRUE(harness_run_until([&] { return headless_message_box_count() > boxes; }, 30000))
        << "server stage " << s.stage;
    EXPECT_EQ(std::u16string(security_failure_text()), std::u16string(r.warning));
    ASSERT_TRUE(harness_run_until([&] { return s.stage == STAGE_CLOSED; }, 30000));
    EXPECT_EQ(s.disconnect_requests, 1);
    EXPECT_EQ(scripted_server_log(s).size(), 1u);  // the disconnect request alone
    EXPECT_EQ(s.client_packets, 0);
    expect_no_server_errors();
  }
}

// Plain updates on both paths after the keys: drawn only at level low, where the server's
// own traffic is plain by design, and there only from a server that has not encrypted
// anything of its own (one that has cannot be the sender of a plain one).
TEST_F(Trust, PlainUpdatesAreDrawnOnlyWhereTheServerDoesNotEncrypt) {
  const struct {
    uint32_t level;
    int server_plain;
    bool drawn;
  } rows[] = {{2, 0, false}, {1, 0, false}, {1, 1, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "level " << r.level << ", plain server " << r.server_plain);
    scripted_server& s = next();
    s.config.encryption_level = r.level;
    s.config.server_plain = r.server_plain;
    s.config.updates = {red_palette(), red_block(UPDATE_SLOW_PATH_PLAIN, 0, 100),
                        red_block(UPDATE_FAST_PATH, 8, 100), red_block(UPDATE_SLOW_PATH, 16, 100)};
    start();
    ASSERT_TRUE(run_until_updates(16, 100)) << "server stage " << s.stage;
    harness_run_for(50);
    EXPECT_EQ(pixel(0, 100), r.drawn ? RED : 0u);
    EXPECT_EQ(pixel(8, 100), r.drawn ? RED : 0u);
    expect_no_server_errors();
  }
}

// A signature that fails on either path ends the connection with its own reason (today
// the packet was dropped and the session went silently dead, its key stream out of step).
TEST_F(Trust, BadSignatureEndsTheConnection) {
  for (int kind : {UPDATE_SLOW_PATH, UPDATE_FAST_PATH_ENCRYPTED}) {
    SCOPED_TRACE(kind);
    scripted_server& s = next();
    s.config.updates = {red_palette(), red_block(UPDATE_SLOW_PATH, 0, 200),
                        red_block(kind, 8, 200, 1), red_block(UPDATE_SLOW_PATH, 16, 200)};
    start();
    ASSERT_TRUE(harness_run_until([&] { return s.disconnect_requests > 0; }, 30000))
        << "server stage " << s.stage;
    harness_run_for(100);
    EXPECT_EQ(session_active, 0);  // ended as a loss: the desktop is cleared, nothing follows
    EXPECT_EQ(std::u16string(security_failure_text()),
              std::u16string(u"The server's data failed its integrity check."));
  }
}

// allow_40bit 0: only 128-bit RC4 is offered, and a server choosing 40-bit is refused.
TEST_F(Trust, FortyBitOffOffersOnly128Bit) {
  for (uint32_t method : {2u, 1u}) {
    SCOPED_TRACE(method);
    scripted_server& s = next();
    session_opts.allow_40bit = 0;
    s.config.client_methods = 2;
    s.config.encryption_method = method;
    s.config.updates = {red_palette(), red_block(UPDATE_SLOW_PATH, 16, 300)};
    int boxes = headless_message_box_count();
    start();
    if (method == 2) {
      ASSERT_TRUE(run_until_updates(16, 300)) << "server stage " << s.stage;
      EXPECT_EQ(security_state.key_length, 16);
    } else {
      ASSERT_TRUE(harness_run_until([&] { return headless_message_box_count() > boxes; }, 30000));
      EXPECT_EQ(std::u16string(security_failure_text()),
                std::u16string(u"The server chose 40-bit encryption, which is turned off."));
      ASSERT_TRUE(harness_run_until([&] { return s.stage == STAGE_CLOSED; }, 30000));
    }
    expect_no_server_errors();
  }
}

// With a password and auto logon the client info carries it (flag 0x08); with auto logon
// off it is the PDU of old. The session's copy of the password is gone once sent.
TEST_F(Trust, AutoLogonSendsThePasswordInTheClientInfo) {
  const struct {
    int autologon;
    uint32_t flags;
    const char* payload;
  } rows[] = {
      {1, 0x3B,
       "00000000" "3b000000" "0000" "0000" "0400" "0000" "0000" "0000" "0000" "700077000000"
       "0000" "0000"},
      {0, 0x33,
       "00000000" "33000000" "0000" "0000" "0000" "0000" "0000" "0000" "0000" "0000" "0000"
       "0000"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.autologon);
    scripted_server& s = next();
    session_opts.password = u"pw";
    session_opts.autologon = r.autologon;
    s.config.info_flags = r.flags;
    s.config.updates = {red_palette(), red_block(UPDATE_SLOW_PATH, 16, 400)};
    start();
    ASSERT_TRUE(run_until_updates(16, 400)) << "server stage " << s.stage;
    expect_no_server_errors();
    EXPECT_TRUE(session_opts.password.empty());
    int infos = 0;
    for (const client_pdu& p : scripted_server_log(s)) {
      if (p.security_flags != 0x48) continue;
      ++infos;
      EXPECT_EQ(hex(p.payload), r.payload);
    }
    EXPECT_EQ(infos, 1);
  }
}

}  // namespace
