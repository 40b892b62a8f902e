// SPDX-License-Identifier: Apache-2.0
// Password protection under the device key beside the registry file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "shell/settings.h"

namespace {

// Seals and opens texts with protect_data and unprotect_data, then damages the sealed bytes or the
// key file and checks that both calls refuse. The key lies beside the registry file, so pointing
// the registry at a fresh directory also switches to a fresh key. The first protect_data there
// creates device.key, which is why each test seals something before it spoils the file. The
// registry path outlives a test, so every test sets its own directory first.
std::string use_new_directory() {
  // mkdtemp writes over the X characters, so this must be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/orvin-protect-XXXXXX";
  std::string dir = mkdtemp(pattern);
  registry_set_file(dir + "/registry.reg");
  return dir;
}

}  // namespace

TEST(DataProtection, RoundTripAndKeyFile) {
  std::string dir = use_new_directory();
  const std::string password = "correct horse battery staple";
  std::string sealed, opened;
  ASSERT_EQ(protect_data(password, &sealed), 1);
  // Version, nonce, ciphertext and tag: 1 + 12 + 28 + 16 = 57 bytes. The ciphertext is as long as
  // the password.
  EXPECT_EQ(sealed.size(), 1 + 12 + password.size() + 16);
  EXPECT_EQ(sealed[0], 1);  // version
  EXPECT_EQ(sealed.find("horse"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat((dir + "/device.key").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(unprotect_data(sealed, &opened), 1);
  EXPECT_EQ(opened, password);

  std::string again;
  ASSERT_EQ(protect_data(password, &again), 1);
  EXPECT_NE(again, sealed);  // a fresh nonce each time
  // An empty password is valid and opens with 1, so the return value, not the empty text, tells
  // success from failure.
  ASSERT_EQ(protect_data("", &again), 1);
  ASSERT_EQ(unprotect_data(again, &opened), 1);
  EXPECT_EQ(opened, "");
  std::system(("rm -rf " + dir).c_str());
}

TEST(DataProtection, AnythingThatCannotBeOpenedIsEmpty) {
  std::string dir = use_new_directory();
  std::string sealed, opened = "stale";
  ASSERT_EQ(protect_data("secret", &sealed), 1);
  struct damage {
    size_t at;  // byte to flip: version, nonce, ciphertext, tag
  };
  // "secret" seals to 35 bytes: 0 is the version, 5 lies in the nonce (1 to 12), 14 in the
  // ciphertext (from 13), and 34 ends the tag.
  for (damage d : {damage{0}, damage{5}, damage{14}, damage{sealed.size() - 1}}) {
    std::string bad = sealed;
    bad[d.at] ^= 0x01;
    // Set again for each row, so an empty result proves that the failing call cleared it.
    opened = "stale";
    EXPECT_EQ(unprotect_data(bad, &opened), 0) << "byte " << d.at;
    EXPECT_EQ(opened, "");
  }
  // The smallest frame is 1 + 12 + 16 = 29 bytes, so 28 is one short.
  EXPECT_EQ(unprotect_data(sealed.substr(0, 28), &opened), 0);  // shorter than the frame
  EXPECT_EQ(unprotect_data("", &opened), 0);

  std::string other = use_new_directory();  // another device key
  std::string unused;
  // Sealing here creates the second key; the next opening then meets a wrong key and not an absent
  // one.
  ASSERT_EQ(protect_data("x", &unused), 1);
  opened = "stale";
  EXPECT_EQ(unprotect_data(sealed, &opened), 0);
  EXPECT_EQ(opened, "");
  // The temporary stream closes at the end of the statement, so the five bytes are on disk before
  // the next call.
  std::ofstream(other + "/device.key", std::ios::binary) << "short";  // a damaged key file
  EXPECT_EQ(unprotect_data(sealed, &opened), 0);
  std::system(("rm -rf " + dir + " " + other).c_str());
}

namespace {

// A file that cannot be opened gives an empty string.
std::string file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

// A key file that is not exactly what we make (ours, regular, 0600, 32 bytes) is neither
// used nor replaced: sealing and opening both refuse, and the file stays as it was.
TEST(DataProtection, KeyFileNotOursIsRefusedAndKept) {
  const struct {
    const char* what;
    void (*spoil)(const std::string& key);
    bool needs_root;
  } rows[] = {
      {"foreign owner", [](const std::string& k) { ASSERT_EQ(chown(k.c_str(), 65534, 65534), 0); }, true},
      {"mode 0644", [](const std::string& k) { chmod(k.c_str(), 0644); }, false},
      {"empty", [](const std::string& k) { std::ofstream(k, std::ios::binary | std::ios::trunc); }, false},
      {"short", [](const std::string& k) { truncate(k.c_str(), 16); }, false},
      {"33 bytes", [](const std::string& k) { std::ofstream(k, std::ios::binary | std::ios::app) << 'x'; }, false},
      {"symlink to a key", [](const std::string& k) {
         // The link leads to a valid key, so a check that follows links would accept it.
         std::rename(k.c_str(), (k + ".real").c_str());
         ASSERT_EQ(symlink((k + ".real").c_str(), k.c_str()), 0);
       }, false},
      {"FIFO", [](const std::string& k) {
         // A plain blocking open for reading would wait for a writer, so a wrong order of checks
         // would show as a hang.
         unlink(k.c_str());
         ASSERT_EQ(mkfifo(k.c_str(), 0600), 0);
       }, false},
  };
  for (const auto& r : rows) {
    if (r.needs_root && geteuid() != 0) continue;  // only root can hand a file to another user
    std::string dir = use_new_directory();
    std::string key = dir + "/device.key";
    std::string sealed, opened, again;
    ASSERT_EQ(protect_data("secret", &sealed), 1) << r.what;
    // A failed ASSERT in one of these lambdas leaves just the lambda; the row still runs on.
    r.spoil(key);
    struct stat before {};
    // lstat describes the link itself, where stat would describe the key behind it.
    lstat(key.c_str(), &before);
    // Read only when regular, since reading the FIFO would block.
    std::string content = S_ISREG(before.st_mode) ? file_bytes(key) : "";
    EXPECT_EQ(protect_data("secret", &again), 0) << r.what;
    EXPECT_TRUE(again.empty()) << r.what;
    EXPECT_EQ(unprotect_data(sealed, &opened), 0) << r.what;
    struct stat after {};
    lstat(key.c_str(), &after);
    // The same inode means the name still stands for the same file.
    EXPECT_EQ(after.st_ino, before.st_ino) << r.what;  // not replaced
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(file_bytes(key), content) << r.what;
    }
    std::system(("rm -rf " + dir).c_str());
  }
}

// The save path: with the key file spoilt, the password sealed before is kept, not removed,
// and the user is warned.
TEST(DataProtection, SpoiltKeyFileKeepsTheStoredPassword) {
  platform_use_backend(headless_backend());
  std::string dir = use_new_directory();
  settings.password = u"secret";
  save_settings();
  std::string stored = file_bytes(registry_file());
  ASSERT_NE(stored.find("\"u2\"=hex:"), std::string::npos);
  truncate((dir + "/device.key").c_str(), 0);
  // Opening fails on the emptied key, so the password in memory becomes empty while the sealed one
  // stays in the registry file.
  load_settings();
  EXPECT_EQ(settings.password, u"");
  int boxes = headless_message_box_count();
  // Memory now holds an empty password, yet this save must not take it for a password the user
  // cleared.
  save_settings();
  EXPECT_EQ(headless_message_box_count(), boxes + 1);
  EXPECT_EQ(headless_last_message_box(),
            "Warning: The password was not saved: the device key file is not usable. A password "
            "saved before is kept.");
  // The whole file is compared, so the second save must write every other setting identically too.
  EXPECT_EQ(file_bytes(registry_file()), stored);
  std::system(("rm -rf " + dir).c_str());
}
