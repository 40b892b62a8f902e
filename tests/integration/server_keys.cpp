// SPDX-License-Identifier: Apache-2.0
// Server keys of the sizes servers use, end to end against the scripted server: its
// certificate (proprietary, or an X.509 chain) carries the key, the client's security
// exchange must open with the private half, the session runs under the keys both sides
// derived, and the key pinned on first use is the one used.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "gfx/surface.h"
#include "rdp/security.h"
#include "rdp/session.h"
#include "shell/known_servers.h"
#include "tests/support/client_harness.h"
#include "tests/support/scripted_server.h"
#include "tests/support/server_keys.h"
#include "tests/support/server_wire.h"

namespace {

byte_vector from_hex(const std::string& h) {
  byte_vector v;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    v.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
  return v;
}

byte_vector modulus_of(const server_key_pair& k) { return byte_vector(k.modulus, k.modulus + k.bytes); }
const byte_vector F4 = {0x01, 0x00, 0x01, 0x00};

uint32_t pixel(int x, int y) { return back_buffer.row(y)[x] & 0x00FFFFFF; }

// A red 8 x 4 block at (16, 16) behind a palette that makes entry 0x21 red.
std::vector<server_update> red_block() {
  byte_vector rgb(768, 0);
  rgb[0x21 * 3] = 0xFF;
  return {{UPDATE_SLOW_PATH, 2, palette_update_body(rgb), 0},
          {UPDATE_SLOW_PATH, 2, bitmap_update_body(16, 16, 8, 4, byte_vector(32, 0x21)), 0}};
}

TEST(ServerKeys, TheRandomIsSealedToTheKeyOfEachCertificateAndThatKeyIsPinned) {
  harness_setup();
  // The test's own configuration folder (ctest names it) holds the pins.
  std::filesystem::create_directories(std::filesystem::path(known_servers_file()).parent_path());
  const byte_vector root = server_x509_certificate(modulus_of(SERVER_KEY_1024), F4,
                                                   SERVER_KEY_1024, "Orvin test root");
  const byte_vector leaf = server_x509_certificate(modulus_of(SERVER_KEY_2048), F4,
                                                   SERVER_KEY_1024, "orvin-server");
  const struct {
    const char* what;
    const server_key_pair* key;
    byte_vector certificate;  // empty: the key's proprietary certificate
    // The security exchange up to the random: TPKT and X.224, MCS send-data with its
    // two-byte length, the exchange flags, the field's length.
    const char* head;
  } rows[] = {
      {"proprietary, 1024 bits", &SERVER_KEY_1024, {},
       "0300009f" "02f080" "64000603eb70" "8090" "01000000" "88000000"},
      {"proprietary, 4096 bits", &SERVER_KEY_4096, {},
       "0300021f" "02f080" "64000603eb70" "8210" "01000000" "08020000"},
      {"X.509 chain, 2048-bit leaf", &SERVER_KEY_2048, server_x509_chain({root, leaf}),
       "0300011f" "02f080" "64000603eb70" "8110" "01000000" "08010000"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    fill_rect(0, 0, 800, 600, 0);
    auto server = std::make_unique<scripted_server>();
    server->config.key = r.key;
    server->config.certificate = r.certificate;
    server->config.updates = red_block();
    ASSERT_TRUE(scripted_server_start(*server));
    harness_connect(server->port);
    EXPECT_TRUE(harness_run_until(
        [&] { return server->stage == STAGE_UPDATES_SENT && pixel(16, 16) == 0x0000FF; }, 30000))
        << "server stage " << server->stage;
    session_disconnect();
    harness_run_for(50);
    scripted_server_stop(*server);
    for (const std::string& e : scripted_server_errors(*server)) ADD_FAILURE() << e;

    const size_t n = r.key->bytes;
    const byte_vector head = from_hex(r.head);
    const byte_vector& sent = server->exchange_packet;
    ASSERT_EQ(sent.size(), head.size() + n + 8);
    EXPECT_EQ(byte_vector(sent.begin(), sent.begin() + head.size()), head);
    EXPECT_EQ(byte_vector(sent.end() - 8, sent.end()), byte_vector(8, 0));
    byte_vector opened = server_rsa_le(
        byte_vector(sent.begin() + head.size(), sent.end() - 8),
        byte_vector(r.key->private_exponent, r.key->private_exponent + n), modulus_of(*r.key));
    EXPECT_EQ(byte_vector(opened.begin() + 32, opened.end()), byte_vector(n - 32, 0));
    opened.resize(32);
    EXPECT_EQ(opened, server->client_random);

    EXPECT_EQ(stored_fingerprint("127.0.0.1", server->port),
              fingerprint_hex(r.key->modulus, n, F4.data()));
  }
}

}  // namespace
