// SPDX-License-Identifier: Apache-2.0
// What the client takes from the scripted server and what it refuses: the server's
// certificate, unprotected updates where the server encrypts, a broken signature, the
// offered key length and auto logon; and a server that goes away and comes back: the
// reconnection retries until it is back, and never takes another key for it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "gfx/surface.h"
#include "net/net_worker.h"
#include "platform/text_output.h"
#include "rdp/security.h"
#include "rdp/session.h"
#include "shell/command_line.h"
#include "shell/known_servers.h"
#include "shell/session_owner.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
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

// A server gone from its port: the port stays bound (no other program takes it meanwhile)
// but nothing listens, so every connection is refused.
int hold_port(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Status line `line` of the desktop shows text, drawn as the status lines are: blue, from
// x = 10, 28 pixels a line. Without a font nothing is drawn and there is nothing to compare.
bool status_line_shows(int line, const std::u16string& text) {
  std::vector<uint32_t> drawn(800 * 600, 0);
  rect r{0, 0, 0, 0};
  draw_status_text(drawn.data(), 800, 600, 10, line * 28, text.c_str(), 0x00FF0000, &r);
  for (int y = r.top; y < r.bottom; y++)
    for (int x = r.left; x < r.right; x++)
      if (pixel(x, y) != drawn[size_t(y) * 800 + size_t(x)]) return false;
  return true;
}

// The trust of these tests is kept in a directory of their own.
class Reconnect : public Trust {
 protected:
  std::string dir;
  int held = -1;
  void SetUp() override {
    Trust::SetUp();
    char pattern[] = "/tmp/orvin-reconnect-XXXXXX";
    dir = mkdtemp(pattern);
    registry_set_file(dir + "/registry.reg");
    settings.autorecon = 1;
    session_ends = {};
  }
  void TearDown() override {
    settings.autorecon = 0;
    shell_state.disconnect_requested = 1;  // no reconnect outlives the test
    harness_run_until([] { return !shell_state.disconnect_requested; }, 10000);
    if (held >= 0) close(held);
    Trust::TearDown();
    command_line = command_line_record();
    registry_set_file("");
    std::filesystem::remove_all(dir);
  }
  // The server goes away: its connection ends and its port refuses.
  void take_down(scripted_server& s) {
    int port = s.port;
    scripted_server_stop(s);
    held = hold_port(port);
    ASSERT_GE(held, 0);
  }
  // And comes back on the same port.
  std::unique_ptr<scripted_server> bring_back(int port, scripted_server_config config) {
    close(held);
    held = -1;
    auto back = std::make_unique<scripted_server>();
    back->port = port;
    back->config = config;
    EXPECT_TRUE(scripted_server_start(*back));
    return back;
  }
};

// A restarted server: the attempts that find its port closed are retried, 0.4 s, 0.8 s ...
// apart, each with the reason and the next attempt on the status lines and no message box,
// until it is back and the session runs again. Disconnect ends the retries.
TEST_F(Reconnect, RetriesUntilARestartedServerIsBack) {
  int port = 0;
  {
    scripted_server& s = *server;
    s.config.updates = {red_palette(), red_block(UPDATE_SLOW_PATH, 16, 500)};
    start();
    ASSERT_TRUE(run_until_updates(16, 500)) << "server stage " << s.stage;
    port = s.port;
  }
  int boxes = headless_message_box_count();
  take_down(*server);
  int lines_checked = 0;
  const std::u16string refused =
      u"The server 127.0.0.1 refused the connection on port " + utf8_to_wide(std::to_string(port));
  ASSERT_TRUE(harness_run_until(
      [&] {
        int delay = session_ends.delay_ms;
        if (delay >= 400 && session_ends.due_ms && lines_checked < delay) {
          EXPECT_TRUE(status_line_shows(1, refused)) << delay;
          EXPECT_TRUE(status_line_shows(2, next_attempt_text(delay))) << delay;
          lines_checked = delay;
        }
        return delay >= 1600;
      },
      30000))
      << "waits " << session_ends.delay_ms << " ms";
  EXPECT_GE(lines_checked, 800);
  EXPECT_EQ(headless_message_box_count(), boxes) << headless_last_message_box();

  scripted_server_config config;
  config.updates = {red_palette(), red_block(UPDATE_SLOW_PATH, 24, 500)};
  std::unique_ptr<scripted_server> back = bring_back(port, config);
  ASSERT_TRUE(harness_run_until(
      [&] { return back->stage == STAGE_UPDATES_SENT && pixel(24, 500) == RED; }, 30000))
      << "server stage " << back->stage << ", waits " << session_ends.delay_ms << " ms";
  EXPECT_EQ(headless_message_box_count(), boxes) << headless_last_message_box();
  for (const std::string& e : scripted_server_errors(*back)) ADD_FAILURE() << e;

  // Gone again: once an attempt has failed, Disconnect ends the retries for good.
  take_down(*back);
  ASSERT_TRUE(harness_run_until([] { return session_ends.delay_ms >= 400; }, 30000));
  shell_state.disconnect_requested = 1;
  ASSERT_TRUE(harness_run_until([] { return !shell_state.disconnect_requested; }, 10000));
  std::unique_ptr<scripted_server> third = bring_back(port, config);
  harness_run_for(2000);  // longer than the next attempt's wait
  EXPECT_EQ(third->stage, STAGE_NONE) << "no attempt after Disconnect";
  EXPECT_EQ(net_state.active, 0);
  scripted_server_stop(*third);
}

// --accept-server-key belongs to the connection asked for: it finds its key pinned, and a
// reconnection to a server showing another key on that port is refused (headless, with the
// reason) before anything is sent under the key; the pin stays.
TEST_F(Reconnect, NeverReplacesAPinnedKey) {
  server->config.updates = {red_palette(), red_block(UPDATE_SLOW_PATH, 16, 520)};
  server->config.connections = 2;
  start();
  ASSERT_TRUE(run_until_updates(16, 520)) << "server stage " << server->stage;
  int port = server->port;
  std::string pinned = stored_fingerprint("127.0.0.1", port);
  ASSERT_FALSE(pinned.empty());

  session_disconnect();
  harness_run_for(50);
  command_line.accept_server_key = 1;  // as the run's command line asks
  session_ends = {};
  harness_connect(port);  // the connection asked for finds its key known
  ASSERT_TRUE(harness_run_until(
      [&] { return server->connections_served == 1 && server->stage == STAGE_UPDATES_SENT; },
      30000));
  take_down(*server);

  byte_vector other = key_field();
  other[1] ^= 0x01;  // another key of the same size, signed as a terminal server's
  scripted_server_config config;
  config.certificate = server_signed_certificate(SERVER_EXPONENT, other);
  std::unique_ptr<scripted_server> impostor = bring_back(port, config);
  testing::internal::CaptureStderr();
  harness_run_until([&] { return impostor->stage == STAGE_CLOSED; }, 30000);
  // Headless, the refusal ends the run, and so the loop above, while the worker may still be
  // closing the socket on its own thread: the server sees the close a moment later.
  for (int i = 0; i < 3000 && impostor->stage != STAGE_CLOSED; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(impostor->stage, STAGE_CLOSED) << said;
  EXPECT_NE(said.find("has changed"), std::string::npos) << said;
  EXPECT_EQ(stored_fingerprint("127.0.0.1", port), pinned);
  EXPECT_EQ(impostor->client_packets, 0) << "nothing was sent under the other key";
  scripted_server_stop(*impostor);
}

}  // namespace
