// SPDX-License-Identifier: Apache-2.0
// Each server's own user name and password: what the connect dialog shows and stores, what
// a host on the command line takes, how they are stored beside the values of old, and how
// an older file's one user name and password go to the server last used.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "shell/connect_dialog.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "tests/support/program_resources.h"

namespace {

constexpr const char16_t* KEY = u"Software\\KESTAVEL\\RD";

struct server_logons : testing::Test {
  std::string dir;
  void SetUp() override {
    platform_use_backend(headless_backend());
    char pattern[] = "/tmp/orvin-logons-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    registry_set_file(dir + "/registry.reg");
    settings = {};
    shell_state = {};
    headless_set_message_box_answer(IDOK);
    // Two servers with logons of their own; the first is the current one.
    settings.history[0] = u"alpha";
    settings.history_user[0] = u"anna";
    settings.history_password[0] = u"alpha-pw";
    settings.history[1] = u"beta:3390";
    settings.history_user[1] = u"bob";
    settings.history_password[1] = u"beta-pw";
    settings.host = u"alpha";
    settings.userid = u"anna";
    settings.password = u"alpha-pw";
  }
  void TearDown() override {
    headless_set_dialog_script(nullptr);
    std::filesystem::remove_all(dir);
  }
  std::string file_bytes() const {
    std::ifstream f(registry_file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

struct fields {
  std::u16string user, password;
};
fields shown(window_handle d) {
  return {get_dialog_item_text(d, 1002), get_dialog_item_text(d, 1003)};
}

// The fields follow the server field: a server picked or typed shows its own user name and
// password, one not in the history shows none. What the user typed into a field stays.
// OK stores the fields for the server in the field, and only for it.
TEST_F(server_logons, DialogShowsAndStoresTheLogonOfTheServerInItsField) {
  const struct {
    const char* what;
    void (*act)(window_handle d);
    fields seen;          // in the dialog before OK
    std::u16string host;  // the server confirmed
  } rows[] = {
      {"as opened", [](window_handle) {}, {u"anna", u"alpha-pw"}, u"alpha"},
      {"picked from the list", [](window_handle d) { dialog_select(d, 1255, 1); },
       {u"bob", u"beta-pw"}, u"beta:3390"},
      {"typed, in another case", [](window_handle d) { dialog_type_text(d, 1255, u"BETA:3390"); },
       {u"bob", u"beta-pw"}, u"beta:3390"},
      {"a new server", [](window_handle d) { dialog_type_text(d, 1255, u"gamma"); },
       {u"", u""}, u"gamma"},
      {"typed one letter at a time", [](window_handle d) {
         for (const char16_t* t : {u"a", u"al", u"alp", u"alph", u"alpha"})
           dialog_type_text(d, 1255, t);
       }, {u"anna", u"alpha-pw"}, u"alpha"},
      {"a password typed, then the server", [](window_handle d) {
         dialog_type_text(d, 1003, u"typed");
         dialog_type_text(d, 1255, u"gamma");
       }, {u"", u"typed"}, u"gamma"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    fields seen;
    headless_set_dialog_script([&](window_handle d, int) {
      r.act(d);
      seen = shown(d);
      dialog_click(d, IDOK);
    });
    open_connect_dialog();
    EXPECT_EQ(seen.user, r.seen.user);
    EXPECT_EQ(seen.password, r.seen.password);
    EXPECT_EQ(settings.history[0], r.host);
    EXPECT_EQ(settings.userid, r.seen.user);
    EXPECT_EQ(settings.password, r.seen.password);
    EXPECT_EQ(settings.history_user[0], r.seen.user);
    EXPECT_EQ(settings.history_password[0], r.seen.password);
    // Every other server keeps its own.
    int alpha = history_find(u"alpha"), beta = history_find(u"beta:3390");
    if (r.host != u"alpha") {
      EXPECT_EQ(settings.history_password[alpha], u"alpha-pw");
    }
    if (r.host != u"beta:3390") {
      EXPECT_EQ(settings.history_password[beta], u"beta-pw");
    }
    TearDown();
  }
}

// A host on the command line (and any change of server) takes that server's own logon;
// the one it leaves goes back to its entry.
TEST_F(server_logons, ChangingTheServerTakesItsOwnLogon) {
  settings.password = u"alpha-new";
  use_server(u"beta:3390");
  EXPECT_EQ(settings.host, u"beta:3390");
  EXPECT_EQ(settings.userid, u"bob");
  EXPECT_EQ(settings.password, u"beta-pw");
  EXPECT_EQ(settings.history[0], u"beta:3390");
  EXPECT_EQ(settings.history_password[1], u"alpha-new");
  use_server(u"new-one");
  EXPECT_EQ(settings.userid, u"");
  EXPECT_EQ(settings.password, u"");
  EXPECT_EQ(settings.history[2], u"alpha");
  EXPECT_EQ(settings.history_user[2], u"anna");
}

// Each entry's logon is stored beside it, its password sealed; "userid" and "u2" stay those
// of the server last used, as an older version reads them. A full history of 15 servers
// with their passwords round-trips, and no password is in the file as text.
TEST_F(server_logons, LogonsAreStoredWithTheirEntries) {
  for (int i = 0; i < HISTORY_ENTRIES; i++) {
    std::u16string n(1, char16_t(u'a' + i));
    settings.history[i] = u"host-" + n;
    settings.history_user[i] = u"user-" + n;
    settings.history_password[i] = u"pass-" + n;
  }
  settings.host = u"host-c";
  settings.userid = u"user-c";
  settings.password = u"pass-c";
  ASSERT_EQ(save_settings(), 1);
  std::string file = file_bytes();
  EXPECT_NE(file.find("\"userid\"=\"user-c\""), std::string::npos);
  EXPECT_NE(file.find("\"hist4u\"=\"user-e\""), std::string::npos);
  EXPECT_NE(file.find("\"hist4p\"=hex:"), std::string::npos);
  EXPECT_NE(file.find("\"u2\"=hex:"), std::string::npos);
  EXPECT_EQ(file.find("pass-"), std::string::npos);
  EXPECT_EQ(file.find("70,61,73,73"), std::string::npos);  // its bytes in hex, as UTF-8
  EXPECT_EQ(file.find("70,00,61,00,73,00,73"), std::string::npos);  // and as UTF-16
  settings = {};
  registry_set_file(registry_file());  // a new run reads the file afresh
  load_settings();
  EXPECT_EQ(settings.host, u"host-c");
  EXPECT_EQ(settings.userid, u"user-c");
  EXPECT_EQ(settings.password, u"pass-c");
  for (int i = 0; i < HISTORY_ENTRIES; i++) {
    std::u16string n(1, char16_t(u'a' + i));
    EXPECT_EQ(settings.history_user[i], u"user-" + n) << i;
    EXPECT_EQ(settings.history_password[i], u"pass-" + n) << i;
  }
}

std::vector<uint8_t> utf16z(const std::u16string& s) {
  std::vector<uint8_t> out;
  for (char16_t c : s) out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8)});
  out.insert(out.end(), {0, 0});
  return out;
}

void store_raw(const char16_t* name, uint32_t type, const std::vector<uint8_t>& data) {
  registry_key key;
  ASSERT_TRUE(reg_create_key(KEY, &key));
  ASSERT_TRUE(reg_set_value(key, name, type, data.data(), uint32_t(data.size())));
  reg_close_key(key);
}

// A file of an older version: one user name and a plain password, the host last used and
// a history. They become the logon of that server alone; the others have none.
TEST_F(server_logons, OlderFileGivesItsLogonToTheServerLastUsed) {
  store_raw(u"host", REG_SZ, utf16z(u"Second"));
  store_raw(u"userid", REG_SZ, utf16z(u"olduser"));
  store_raw(u"u2", REG_SZ, utf16z(u"oldpass"));
  store_raw(u"hist0a", REG_SZ, utf16z(u"first"));
  store_raw(u"hist1a", REG_SZ, utf16z(u"second"));
  settings = {};
  load_settings();
  EXPECT_EQ(settings.userid, u"olduser");
  EXPECT_EQ(settings.password, u"oldpass");
  EXPECT_EQ(settings.history_user[1], u"olduser");
  EXPECT_EQ(settings.history_password[1], u"oldpass");
  EXPECT_EQ(settings.history_user[0], u"");
  EXPECT_EQ(settings.history_password[0], u"");
  use_server(u"first");
  EXPECT_EQ(settings.password, u"");
  ASSERT_EQ(save_settings(), 1);
  EXPECT_EQ(file_bytes().find("oldpass"), std::string::npos);
}

// Sealing fails (the device key is spoilt): the warning says what became of the password,
// and a plain one an older version left is gone from the file, not kept.
TEST_F(server_logons, UnsealedPasswordWarningSaysWhatBecameOfIt) {
  const struct {
    const char* what;
    int plain;  // an older version's plain "u2" is in the file
    const char* warning;
  } rows[] = {
      {"sealed before", 0,
       "Warning: The password was not saved: the device key file is not usable. A password "
       "saved before is kept."},
      {"plain before", 1,
       "Warning: The password was not saved: the device key file is not usable. The password "
       "an older version kept in plain text was removed from the settings."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    settings.history[1].clear();
    settings.history_password[1].clear();
    if (r.plain) {
      store_raw(u"u2", REG_SZ, utf16z(u"alpha-pw"));
      store_raw(u"host", REG_SZ, utf16z(u"alpha"));
      store_raw(u"hist0a", REG_SZ, utf16z(u"alpha"));
    } else {
      ASSERT_EQ(save_settings(), 1);
    }
    std::ofstream(dir + "/device.key") << "spoilt";  // not 32 bytes: not used, not replaced
    registry_set_file(registry_file());
    settings = {};
    load_settings();
    if (r.plain) {
      EXPECT_EQ(settings.password, u"alpha-pw");
    }
    int boxes = headless_message_box_count();
    ASSERT_EQ(save_settings(), 1);
    EXPECT_EQ(headless_message_box_count(), boxes + 1) << "one warning for all passwords";
    EXPECT_EQ(headless_last_message_box(), r.warning);
    std::string file = file_bytes();
    EXPECT_EQ(file.find("alpha-pw"), std::string::npos);
    EXPECT_EQ(file.find("\"u2\"=\""), std::string::npos);
    EXPECT_EQ(file.find("\"u2\"=hex:") != std::string::npos, !r.plain);
    TearDown();
  }
}

// A password in memory keeps the process out of core dumps (and other processes of the
// user out of its memory); without one the process is left as it was.
TEST_F(server_logons, LoadedPasswordKeepsTheProcessOutOfCoreDumps) {
  for (const char16_t* password : {u"", u"secret"}) {
    SCOPED_TRACE(wide_to_utf8(password));
    settings = {};
    settings.password = password;
    ASSERT_EQ(save_settings(), 1);
    registry_set_file(registry_file());  // a new run
    settings = {};
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    load_settings();
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), password[0] ? 0 : 1);
  }
  prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}

}  // namespace
