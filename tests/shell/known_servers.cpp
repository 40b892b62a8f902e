// SPDX-License-Identifier: Apache-2.0
// Trust on first use of the servers' keys, against a private settings directory.
#include "shell/known_servers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/backend.h"
#include "platform/platform.h"
#include "shell/command_line.h"

namespace {

// Shared by both test keys, so they differ in the modulus alone.
const uint8_t EXPONENT[4] = {0x01, 0x00, 0x01, 0x00};
// The fingerprint of modulus bytes 0, 1, ..., 63 with EXPONENT, computed on its own.
const char* const KEY_A_HEX = "b9d72b9bb11fb751d376503793551f631d1ca223831692981041de3b7a406de9";

// Fills the modulus with 64 consecutive byte values, so A holds 0 to 63 and B holds 1 to 64, and
// the two differ at every position.
struct key {
  uint8_t modulus[64];
  explicit key(uint8_t first) {
    for (int i = 0; i < 64; i++) modulus[i] = uint8_t(first + i);
  }
};
// KEY_A_HEX was computed for a modulus starting at 0; starting A elsewhere means computing that
// constant again.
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
  std::string path() const { return dir + "/known_servers"; }
  std::string file() {
    std::ifstream f(path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void write_file(const std::string& text, mode_t mode = 0600) {
    std::ofstream(path(), std::ios::binary) << text;
    chmod(path().c_str(), mode);
  }
  // Inode, size and time of the file: what a rewrite would change.
  std::string identity() {
    struct stat st {};
    if (lstat(path().c_str(), &st) != 0) return "none";
    return std::to_string(st.st_ino) + "/" + std::to_string(st.st_size) + "/" +
           std::to_string(st.st_mtim.tv_nsec) + "/" + std::to_string(st.st_mode);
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
  // The count runs on across tests, so only its difference from this starting value means
  // anything.
  int boxes = headless_message_box_count();
  EXPECT_EQ(trust(0, A), 1);
  EXPECT_EQ(file(), std::string("server:3389 ") + KEY_A_HEX + "\n");
  struct stat st;
  ASSERT_EQ(stat((dir + "/known_servers").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode; what is left must be read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(trust(0, A), 1);
  EXPECT_EQ(pending_quit(), -1);
  EXPECT_EQ(trust(0, B), 0);
  EXPECT_EQ(pending_quit(), 3);  // the program ends with exit status 3
  EXPECT_EQ(file(), std::string("server:3389 ") + KEY_A_HEX + "\n");
  EXPECT_EQ(headless_message_box_count(), boxes);  // no one is asked
  // Another port is another server; its line joins the first one's.
  EXPECT_EQ(trust(0, B, "server", 3390), 1);
  // rfind from position 0 is a prefix test: the first line must be unchanged and the second must
  // start with the new port. The fingerprint of B is not compared here.
  EXPECT_EQ(file().rfind(std::string("server:3389 ") + KEY_A_HEX + "\nserver:3390 ", 0), 0u);
}

TEST_F(KnownServers, WindowAsksWithTheFingerprintsAndNoIsTheDefault) {
  headless_set_message_box_answer(IDNO);
  EXPECT_EQ(trust(1, A), 0);
  // Still a first use, because answering No stored nothing.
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
  // A line break stands where the one-line form has a colon, so putting colons back lets the whole
  // fingerprint be found as one string.
  std::replace(joined.begin(), joined.end(), '\n', ':');
  EXPECT_NE(joined.find(wide_to_utf8(fingerprint_text(B.modulus, 64, EXPONENT))), std::string::npos);
  // The refusal left the old key in place, so the next question compares against A again.
  EXPECT_EQ(stored_fingerprint("server", 3389), KEY_A_HEX);
  headless_set_message_box_answer(IDYES);
  EXPECT_EQ(trust(1, B), 1);
  EXPECT_EQ(stored_fingerprint("server", 3389), new_hex);
  // With a window, neither No nor Yes ends the program; only the refusal without one posts a quit.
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
  // Asking was allowed in this call, yet no box appeared: the option itself stood in for the Yes.
  EXPECT_EQ(headless_message_box_count(), boxes);
  EXPECT_EQ(stored_fingerprint("server", 3389), fingerprint_hex(B.modulus, 64, EXPONENT));
  // B is the stored key by now, so the original A counts as the changed one. The option was used
  // up by the previous call, and this one is refused.
  EXPECT_EQ(trust(0, A), 0);
  EXPECT_EQ(pending_quit(), 3);
  // The last argument carries the permission for this one check, so passing 1 replaces the key
  // even though the command line's own permission is spent.
  EXPECT_EQ(server_key_check("server", 3389, A.modulus, 64, EXPONENT, 1), SERVER_KEY_REPLACED);
}

TEST_F(KnownServers, NamesThatWouldBreakTheFileAreNotStored) {
  // A stored line is host:port, a space, the fingerprint and a line feed, so a space or line feed
  // inside the host would split it wrongly when read back.
  EXPECT_EQ(store("two words", 3389, A.modulus, 64, EXPONENT), 0);
  EXPECT_EQ(store("line\nbreak", 3389, A.modulus, 64, EXPONENT), 0);
  EXPECT_EQ(file(), "");
}

// The flag belongs to the run's first key check, whatever that finds: after a first
// connection whose key was already known, a reconnection to a server showing another key
// is refused, not pinned anew. And it holds for the run's first attempt only.
TEST_F(KnownServers, AcceptServerKeyIsUsedUpByTheFirstKeyCheck) {
  for (int first_known : {1, 0}) {
    SCOPED_TRACE(first_known);
    std::remove(path().c_str());
    if (first_known) {
      ASSERT_EQ(store("server", 3389, A.modulus, 64, EXPONENT), 1);
    }
    command_line.accept_server_key = 1;
    EXPECT_EQ(trust(0, A), 1);  // known, or a first use that stores it
    EXPECT_EQ(command_line.accept_server_key, 0);
    EXPECT_EQ(trust(0, B), 0);
    EXPECT_EQ(pending_quit(), 3);
    EXPECT_EQ(stored_fingerprint("server", 3389), KEY_A_HEX);
  }
  command_line.accept_server_key = 1;
  server_key_attempt_begins();
  server_key_attempt_begins();  // a second attempt, a reconnection or not
  EXPECT_EQ(command_line.accept_server_key, 0);
}

// A long list is read whole: the changed key of a server near its end is refused, and the
// other servers' lines are never lost.
TEST_F(KnownServers, LongListIsReadWhole) {
  std::string others;
  while (others.size() < (size_t{20} << 20))
    others += "host" + std::to_string(others.size()) + ":3389 " + std::string(64, 'c') + "\n";
  write_file(others + "server:3389 " + KEY_A_HEX + "\n");
  std::string before = identity();
  EXPECT_EQ(trust(0, A), 1);
  EXPECT_EQ(trust(0, B), 0);
  EXPECT_EQ(pending_quit(), 3);
  EXPECT_EQ(identity(), before);
  EXPECT_EQ(trust(0, B, "newcomer"), 1);  // a first use adds its line to all the others
  EXPECT_EQ(file(), others + "server:3389 " + KEY_A_HEX + "\nnewcomer:3389 " +
                        fingerprint_hex(B.modulus, 64, EXPONENT) + "\n");
}

// A list that cannot be trusted whole knows no server: every key is refused with the
// reason, in the window too, and the file is left exactly as it is.
TEST_F(KnownServers, UnusableListRefusesEveryKeyAndIsNeverRewritten) {
  const std::string pinned = std::string("server:3389 ") + KEY_A_HEX + "\n";
  const struct {
    const char* what;
    void (*make)(const std::string& path, const std::string& pinned);
    const char* reason;
  } rows[] = {
      {"world-writable", [](const std::string& p, const std::string& text) {
         std::ofstream(p) << text;
         chmod(p.c_str(), 0666);
       }, "every user may write to it"},
      {"a directory", [](const std::string& p, const std::string&) { mkdir(p.c_str(), 0700); },
       "it is a directory"},
      {"a FIFO", [](const std::string& p, const std::string&) { mkfifo(p.c_str(), 0600); },
       "it is not a regular file"},
      {"over 64 MiB", [](const std::string& p, const std::string& text) {
         std::ofstream(p) << text;
         chmod(p.c_str(), 0600);
         ASSERT_EQ(truncate(p.c_str(), (off_t{64} << 20) + 1), 0);  // sparse: nothing written
       }, "it is larger than 64 MiB"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::system(("rm -rf " + path()).c_str());
    r.make(path(), pinned);
    std::string before = identity();
    for (const key* k : {&A, &B}) {
      testing::internal::CaptureStderr();
      EXPECT_EQ(trust(0, *k), 0);
      std::string said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(pending_quit(), 3);
      EXPECT_EQ(said, "orvin-rd: the list of known servers " + path() + " cannot be used (" +
                          r.reason + "), so the key of server:3389 cannot be checked. Refused.\n");
    }
    headless_set_message_box_answer(IDYES);
    EXPECT_EQ(trust(1, B, "newcomer"), 0);
    EXPECT_NE(headless_last_message_box().find(r.reason), std::string::npos);
    EXPECT_EQ(server_key_check("server", 3389, A.modulus, 64, EXPONENT, 1), SERVER_KEY_UNUSABLE);
    EXPECT_EQ(store("server", 3389, B.modulus, 64, EXPONENT), 0);
    EXPECT_EQ(identity(), before);
  }
}

// A key that cannot be stored is said to be not stored, and why; the connection goes on.
TEST_F(KnownServers, KeyThatCannotBeStoredSaysWhy) {
  // A write that fails part-way, as on a full disk: no file may grow past 4000 bytes (what
  // is said on standard error stays below that).
  std::string list;
  while (list.size() < 3950) list += std::string("server:3389 ") + KEY_A_HEX + "\n";
  write_file(list);
  rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 4000;
  auto old_signal = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  testing::internal::CaptureStderr();
  int trusted = trust(0, B, "newcomer");
  std::string said = testing::internal::GetCapturedStderr();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_signal);
  EXPECT_EQ(trusted, 1);
  EXPECT_EQ(said, "orvin-rd: first connection to newcomer:3389; its key " +
                      wide_to_utf8(fingerprint_text(B.modulus, 64, EXPONENT)) +
                      " could not be stored in " + path() +
                      " (File too large): it is not checked at the next connection.\n");
  EXPECT_EQ(file(), list);

  // A directory no one may create a file in, root included.
  registry_set_file("/sys/kernel/registry.reg");
  testing::internal::CaptureStderr();
  EXPECT_EQ(trust(0, A), 1);
  said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(" could not be stored in /sys/kernel/known_servers (Permission denied)"),
            std::string::npos) << said;
  headless_set_message_box_answer(IDYES);
  EXPECT_EQ(trust(1, A), 1);
  EXPECT_EQ(headless_last_message_box(),
            "Warning: The key of server:3389 could not be stored in /sys/kernel/known_servers "
            "(Permission denied): it is not checked at the next connection.");
  std::string why;
  EXPECT_EQ(store("server", 3389, A.modulus, 64, EXPONENT, &why), 0);
  EXPECT_EQ(why, "Permission denied");
}

// Lines another editor or system wrote: CR line ends, tabs, blanks and upper-case digits
// (and the host in another case) name the same key, so it is known and nothing is written.
TEST_F(KnownServers, EditedLinesAreRead) {
  std::string upper = KEY_A_HEX;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  const std::string rows[] = {
      std::string("server:3389 ") + KEY_A_HEX + "\r\n",
      "other:1 " + std::string(64, '0') + "\r\nserver:3389 " + upper + "\r\n",
      "server:3389\t" + upper + "  \n",
      "SERVER:3389   " + std::string(KEY_A_HEX) + "\n",
      "# a comment\nserver:3389 " + std::string(KEY_A_HEX),
  };
  for (const std::string& text : rows) {
    SCOPED_TRACE(text);
    write_file(text);
    std::string before = identity();
    EXPECT_EQ(trust(0, A), 1);
    EXPECT_EQ(pending_quit(), -1);
    EXPECT_EQ(identity(), before);
    EXPECT_EQ(stored_fingerprint("server", 3389), KEY_A_HEX);
    testing::internal::CaptureStderr();
    EXPECT_EQ(trust(0, B), 0);  // a changed key still is one
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pending_quit(), 3);
    EXPECT_NE(said.find("stored B9:D7:2B"), std::string::npos) << said;
  }
  // A replacement keeps the lines it does not understand.
  write_file("# a comment\r\nserver:3389 " + upper + "\r\n");
  EXPECT_EQ(store("Server", 3389, B.modulus, 64, EXPONENT), 1);
  EXPECT_EQ(file(),
            "# a comment\r\nServer:3389 " + fingerprint_hex(B.modulus, 64, EXPONENT) + "\n");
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
