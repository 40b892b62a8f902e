// Password protection under the device key beside the registry file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/platform.h"

namespace {

std::string use_new_directory() {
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
  EXPECT_EQ(sealed.size(), 1 + 12 + password.size() + 16);
  EXPECT_EQ(sealed[0], 1);  // version
  EXPECT_EQ(sealed.find("horse"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat((dir + "/device.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(unprotect_data(sealed, &opened), 1);
  EXPECT_EQ(opened, password);

  std::string again;
  ASSERT_EQ(protect_data(password, &again), 1);
  EXPECT_NE(again, sealed);  // a fresh nonce each time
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
  for (damage d : {damage{0}, damage{5}, damage{14}, damage{sealed.size() - 1}}) {
    std::string bad = sealed;
    bad[d.at] ^= 0x01;
    opened = "stale";
    EXPECT_EQ(unprotect_data(bad, &opened), 0) << "byte " << d.at;
    EXPECT_EQ(opened, "");
  }
  EXPECT_EQ(unprotect_data(sealed.substr(0, 28), &opened), 0);  // shorter than the frame
  EXPECT_EQ(unprotect_data("", &opened), 0);

  std::string other = use_new_directory();  // another device key
  std::string unused;
  ASSERT_EQ(protect_data("x", &unused), 1);
  opened = "stale";
  EXPECT_EQ(unprotect_data(sealed, &opened), 0);
  EXPECT_EQ(opened, "");
  std::ofstream(other + "/device.key", std::ios::binary) << "short";  // a damaged key file
  EXPECT_EQ(unprotect_data(sealed, &opened), 0);
  std::system(("rm -rf " + dir + " " + other).c_str());
}
