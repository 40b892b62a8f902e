// Trust on first use of the servers' keys, against a private settings directory.
#include "shell/known_servers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/backend.h"
#include "platform/platform.h"
#include "shell/command_line.h"

namespace {

const uint8_t EXPONENT[4] = {0x01, 0x00, 0x01, 0x00};
// The fingerprint of modulus bytes 0, 1, ..., 63 with EXPONENT, computed on its own.
const char* const KEY_A_HEX = "b9d72b9bb11fb751d376503793551f631d1ca223831692981041de3b7a406de9";

struct key {
  uint8_t modulus[64];
  explicit key(uint8_t first) {
    for (int i = 0; i < 64; i++) modulus[i] = uint8_t(first + i);
  }
};
const key A(0), B(1);

class KnownServers : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    platform_use_backend(headless_backend());
    char pattern[] = "/tmp/orvin-known-XXXXXX";
    dir = mkdtemp(pattern);
    registry_set_file(dir + "/registry.reg");
    command_line = command_line_record();
    headless_set_message_box_answer(IDOK);
  }
  void TearDown() override {
    headless_set_message_box_answer(IDOK);
    command_line = command_line_record();
    std::system(("rm -rf " + dir).c_str());
  }
  std::string file() {
    std::ifstream f(dir + "/known_servers", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  int trust(int ask, const key& k, const char* host = "server", int port = 3389) {
    return trust_server_key_for(ask, host, port, k.modulus, 64, EXPONENT);
  }
  // The quit a headless refusal posts, with its exit status; -1 when none is pending.
  int pending_quit() {
    if (!platform_quit_pending()) return -1;
    return run_message_loop();
  }
};

TEST_F(KnownServers, FingerprintOfExponentAndModulusAsTheWireHasThem) {
  EXPECT_EQ(fingerprint_hex(A.modulus, 64, EXPONENT), KEY_A_HEX);
  EXPECT_EQ(fingerprint_text(A.modulus, 64, EXPONENT),
            u"B9:D7:2B:9B:B1:1F:B7:51:D3:76:50:37:93:55:1F:63:1D:1C:A2:23:83:16:92:98:10:41:DE:"
            u"3B:7A:40:6D:E9");
  EXPECT_EQ(known_servers_file(), dir + "/known_servers");
}

TEST_F(KnownServers, HeadlessFirstUseStoresSameKeyPassesChangedKeyIsRefused) {
  int boxes = headless_message_box_count();
  EXPECT_EQ(trust(0, A), 1);
  EXPECT_EQ(file(), std::string("server:3389 ") + KEY_A_HEX + "\n");
  struct stat st;
  ASSERT_EQ(stat((dir + "/known_servers").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(trust(0, A), 1);
  EXPECT_EQ(pending_quit(), -1);
  EXPECT_EQ(trust(0, B), 0);
  EXPECT_EQ(pending_quit(), 3);  // the program ends with exit status 3
  EXPECT_EQ(file(), std::string("server:3389 ") + KEY_A_HEX + "\n");
  EXPECT_EQ(headless_message_box_count(), boxes);  // no one is asked
  // Another port is another server; its line joins the first one's.
  EXPECT_EQ(trust(0, B, "server", 3390), 1);
  EXPECT_EQ(file().rfind(std::string("server:3389 ") + KEY_A_HEX + "\nserver:3390 ", 0), 0u);
}

TEST_F(KnownServers, WindowAsksWithTheFingerprintsAndNoIsTheDefault) {
  headless_set_message_box_answer(IDNO);
  EXPECT_EQ(trust(1, A), 0);
  EXPECT_EQ(server_key_check("server", 3389, A.modulus, 64, EXPONENT, 0), SERVER_KEY_FIRST_USE);
  EXPECT_NE(headless_last_message_box().find("B9:D7:2B"), std::string::npos);
  headless_set_message_box_answer(IDYES);
  EXPECT_EQ(trust(1, A), 1);
  EXPECT_EQ(server_key_check("server", 3389, A.modulus, 64, EXPONENT, 0), SERVER_KEY_KNOWN);

  const std::string new_hex = fingerprint_hex(B.modulus, 64, EXPONENT);
  headless_set_message_box_answer(IDOK);  // anything but Yes is No
  EXPECT_EQ(trust(1, B), 0);
  const std::string& box = headless_last_message_box();
  EXPECT_EQ(box.rfind("Warning: ", 0), 0u);
  EXPECT_NE(box.find("Someone may be in the middle"), std::string::npos);
  EXPECT_NE(box.find("B9:D7:2B"), std::string::npos);  // old
  // The fingerprints are broken into lines of eight bytes for a small screen.
  std::string joined = box;
  std::replace(joined.begin(), joined.end(), '\n', ':');
  EXPECT_NE(joined.find(wide_to_utf8(fingerprint_text(B.modulus, 64, EXPONENT))), std::string::npos);
  EXPECT_EQ(stored_fingerprint("server", 3389), KEY_A_HEX);
  headless_set_message_box_answer(IDYES);
  EXPECT_EQ(trust(1, B), 1);
  EXPECT_EQ(stored_fingerprint("server", 3389), new_hex);
  EXPECT_EQ(pending_quit(), -1);
}

// --accept-server-key replaces a changed key once; a later change (a reconnection) is
// refused again.
TEST_F(KnownServers, AcceptServerKeyReplacesOnce) {
  EXPECT_EQ(trust(0, A), 1);
  const char* argv[] = {"orvin-rd", "--accept-server-key"};
  ASSERT_EQ(parse_command_line(2, const_cast<char**>(argv)), 1);
  EXPECT_EQ(command_line.accept_server_key, 1);
  int boxes = headless_message_box_count();
  EXPECT_EQ(trust(1, B), 1);
  EXPECT_EQ(headless_message_box_count(), boxes);
  EXPECT_EQ(stored_fingerprint("server", 3389), fingerprint_hex(B.modulus, 64, EXPONENT));
  EXPECT_EQ(trust(0, A), 0);
  EXPECT_EQ(pending_quit(), 3);
  EXPECT_EQ(server_key_check("server", 3389, A.modulus, 64, EXPONENT, 1), SERVER_KEY_REPLACED);
}

TEST_F(KnownServers, NamesThatWouldBreakTheFileAreNotStored) {
  EXPECT_EQ(store("two words", 3389, A.modulus, 64, EXPONENT), 0);
  EXPECT_EQ(store("line\nbreak", 3389, A.modulus, 64, EXPONENT), 0);
  EXPECT_EQ(file(), "");
}

}  // namespace

// An IPv6 server keeps its brackets in the key's entry, so its port stays its own.
TEST_F(KnownServers, AnIPv6ServerIsPinnedWithItsBrackets) {
  EXPECT_EQ(trust(0, A, "[fe80::1%eth0]", 3390), 1);
  EXPECT_EQ(file(), std::string("[fe80::1%eth0]:3390 ") + KEY_A_HEX + "\n");
  EXPECT_EQ(stored_fingerprint("[fe80::1%eth0]", 3390), KEY_A_HEX);
  EXPECT_EQ(trust(0, B, "[fe80::1%eth0]", 3390), 0) << "a changed key is refused";
  EXPECT_EQ(pending_quit(), 3);
}
