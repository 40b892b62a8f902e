// SPDX-License-Identifier: Apache-2.0
// The settings store against a private registry file: defaults, round trip, the text size
// rule, reset, and the password that is only ever stored sealed.
#include "shell/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/view_state.h"
#include "platform/platform.h"

namespace {

constexpr const char16_t* KEY = u"Software\\KESTAVEL\\RD";

const char16_t* const value_names[] = {
    u"zoom",    u"mousemove", u"language", u"autorecon", u"azoom",   u"auto",    u"showwait",
    u"landscape", u"scroll_step", u"scale_filter", u"startimage", u"host", u"userid", u"u2",      u"hist0a",
    u"hist1a",  u"hist2a",    u"hist3a",   u"hist4a",    u"hist5a",  u"hist6a",  u"hist7a",
    u"hist8a",  u"hist9a",    u"hist10a",  u"hist11a",   u"hist12a", u"hist13a", u"hist14a"};

class settings_store : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char pattern[] = "/tmp/orvin-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    registry_set_file(dir + "/registry.reg");
    scramble();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Memory that matches no default, so a load must overwrite every field.
  static void scramble() {
    view_state.zoom_mode = view_state.zoom_factor = view_state.landscape = -7;
    server_keyboard = settings.mousemove = settings.autorecon = -7;
    settings.auto_connect = settings.showwait = settings.scale_filter = -7;
    settings.startimage = settings.host = settings.userid = settings.password = u"junk";
    for (auto& h : settings.history) h = u"junk";
  }

  std::string file_bytes() const {
    std::ifstream f(registry_file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  static void set_raw(const char16_t* name, uint32_t type, const std::vector<uint8_t>& data) {
    registry_key key;
    ASSERT_TRUE(reg_create_key(KEY, &key));
    ASSERT_TRUE(reg_set_value(key, name, type, data.data(), uint32_t(data.size())));
    reg_close_key(key);
  }

  // Type and bytes of a stored value; type 0 when it is absent.
  static std::vector<uint8_t> get_raw(const char16_t* name, uint32_t* type) {
    std::vector<uint8_t> data(4096);
    uint32_t size = uint32_t(data.size());
    registry_key key;
    *type = 0;
    if (!reg_open_key(KEY, &key)) return {};
    if (!reg_query_value(key, name, type, data.data(), &size)) size = 0, *type = 0;
    reg_close_key(key);
    data.resize(size);
    return data;
  }
};

std::vector<uint8_t> utf16z(const std::u16string& s) {
  std::vector<uint8_t> out;
  for (char16_t c : s) out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8)});
  out.insert(out.end(), {0, 0});
  return out;
}

TEST_F(settings_store, first_start_gives_every_default) {
  load_settings();
  EXPECT_EQ(view_state.zoom_mode, 3);
  EXPECT_EQ(view_state.zoom_factor, 20);
  EXPECT_EQ(view_state.landscape, 0);
  EXPECT_EQ(settings.mousemove, 1);
  EXPECT_EQ(server_keyboard, 0);
  EXPECT_EQ(settings.autorecon, 0);
  EXPECT_EQ(settings.auto_connect, 0);
  EXPECT_EQ(settings.showwait, 1);
  EXPECT_EQ(settings.scale_filter, 0);
  EXPECT_EQ(settings.depth, 8);
  EXPECT_EQ(settings.desktop_size, u"800x600");
  EXPECT_EQ(settings.startimage, u"start.gif");
  EXPECT_EQ(settings.host, u"");
  EXPECT_EQ(settings.userid, u"");
  EXPECT_EQ(settings.password, u"");
  for (const auto& h : settings.history) EXPECT_EQ(h, u"");
}

TEST_F(settings_store, every_value_round_trips_with_its_stored_type) {
  view_state.zoom_mode = 2;
  view_state.zoom_factor = 27;
  view_state.landscape = 1;
  settings.mousemove = 0;
  server_keyboard = 2;
  settings.autorecon = 1;
  settings.auto_connect = 1;
  settings.showwait = 0;
  settings.scale_filter = 1;
  settings.startimage = u"/home/u/pictures/boot.jpg";
  settings.host = u"192.168.7.20:3390";
  settings.userid = u"Søren";
  settings.password = u"pa\u00dfword!";
  for (int i = 0; i < 15; i++) settings.history[i] = u"host" + std::u16string(1, char16_t(u'a' + i));
  save_settings();

  uint32_t type;
  EXPECT_EQ(get_raw(u"azoom", &type), (std::vector<uint8_t>{27, 0, 0, 0}));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(get_raw(u"userid", &type),
            (std::vector<uint8_t>{'S', 0, 0xf8, 0, 'r', 0, 'e', 0, 'n', 0, 0, 0}));
  EXPECT_EQ(type, REG_SZ);
  get_raw(u"u2", &type);
  EXPECT_EQ(type, REG_BINARY);

  scramble();
  load_settings();
  EXPECT_EQ(view_state.zoom_mode, 2);
  EXPECT_EQ(view_state.zoom_factor, 27);
  EXPECT_EQ(view_state.landscape, 1);
  EXPECT_EQ(settings.mousemove, 0);
  EXPECT_EQ(server_keyboard, 2);
  EXPECT_EQ(settings.autorecon, 1);
  EXPECT_EQ(settings.auto_connect, 1);
  EXPECT_EQ(settings.showwait, 0);
  EXPECT_EQ(settings.scale_filter, 1);
  EXPECT_EQ(settings.startimage, u"/home/u/pictures/boot.jpg");
  EXPECT_EQ(settings.host, u"192.168.7.20:3390");
  EXPECT_EQ(settings.userid, u"Søren");
  EXPECT_EQ(settings.password, u"pa\u00dfword!");
  for (int i = 0; i < 15; i++)
    EXPECT_EQ(settings.history[i], u"host" + std::u16string(1, char16_t(u'a' + i)));
}

// A text reads back only when it fits 80 bytes with its terminator; a number only when it
// fits 4 bytes (its type is not checked).
TEST_F(settings_store, values_too_large_for_their_query_read_as_defaults) {
  const std::u16string h39(39, u'h'), h40(40, u'h');
  struct size_case {
    const char16_t* name;
    uint32_t type;
    std::vector<uint8_t> data;
  } cases[] = {
      {u"host", REG_SZ, utf16z(h39)},
      {u"userid", REG_SZ, utf16z(h40)},
      {u"startimage", REG_SZ, utf16z(std::u16string(40, u'p'))},
      {u"hist3a", REG_SZ, {'x', 0}},  // no terminator stored: the bytes that are there
      {u"zoom", REG_BINARY, {1, 0, 0, 0, 0, 0, 0, 0}},
      {u"azoom", REG_BINARY, {25, 0, 0, 0}},
      {u"landscape", REG_SZ, {1, 0}},  // two bytes: the number 1
  };
  for (const auto& c : cases) set_raw(c.name, c.type, c.data);
  load_settings();
  EXPECT_EQ(settings.host, h39);
  EXPECT_EQ(settings.userid, u"");
  EXPECT_EQ(settings.startimage, u"start.gif");
  EXPECT_EQ(settings.history[3], u"x");
  EXPECT_EQ(view_state.zoom_mode, 3);
  EXPECT_EQ(view_state.zoom_factor, 25);
  EXPECT_EQ(view_state.landscape, 1);

  // A 40-character host saved now is written whole but comes back empty at the next start.
  settings.host = h40;
  save_settings();
  load_settings();
  EXPECT_EQ(settings.host, u"");
}

// Each number has a range; a stored value outside it (a negative one included) reads as
// the default, while the range's own ends read as stored.
TEST_F(settings_store, numbers_outside_their_range_read_as_defaults) {
  struct range_case {
    const char16_t* name;
    uint32_t stored;
    int* field;
    int read;
  } cases[] = {
      {u"zoom", 0, &view_state.zoom_mode, 3},
      {u"zoom", 1, &view_state.zoom_mode, 1},
      {u"zoom", 4, &view_state.zoom_mode, 3},
      {u"azoom", 19, &view_state.zoom_factor, 20},
      {u"azoom", 30, &view_state.zoom_factor, 30},
      {u"azoom", 31, &view_state.zoom_factor, 20},
      {u"azoom", 0xFFFFFFFF, &view_state.zoom_factor, 20},
      {u"language", 2, &server_keyboard, 2},
      {u"language", 3, &server_keyboard, 0},
      {u"language", 0x80000000, &server_keyboard, 0},
      {u"mousemove", 0, &settings.mousemove, 0},
      {u"mousemove", 2, &settings.mousemove, 1},
      {u"autorecon", 1, &settings.autorecon, 1},
      {u"autorecon", 0xFFFFFFFF, &settings.autorecon, 0},
      {u"auto", 1, &settings.auto_connect, 1},
      {u"auto", 256, &settings.auto_connect, 0},
      {u"showwait", 0, &settings.showwait, 0},
      {u"showwait", 2, &settings.showwait, 1},
      {u"landscape", 1, &view_state.landscape, 1},
      {u"landscape", 2, &view_state.landscape, 0},
      {u"scale_filter", 1, &settings.scale_filter, 1},
      {u"scale_filter", 2, &settings.scale_filter, 0},
      {u"depth", 8, &settings.depth, 8},
      {u"depth", 15, &settings.depth, 15},
      {u"depth", 16, &settings.depth, 16},
      {u"depth", 24, &settings.depth, 24},
      {u"depth", 12, &settings.depth, 8},  // inside the range, not a depth
      {u"depth", 32, &settings.depth, 8},
      {u"depth", 0, &settings.depth, 8},
  };
  for (const range_case& c : cases) {
    set_raw(c.name, REG_DWORD,
            {uint8_t(c.stored), uint8_t(c.stored >> 8), uint8_t(c.stored >> 16),
             uint8_t(c.stored >> 24)});
    scramble();
    load_settings();
    EXPECT_EQ(*c.field, c.read) << wide_to_utf8(c.name) << " stored as " << c.stored;
  }
}

// What one run does to the file: one read at load, one new file renamed over it at save.
TEST_F(settings_store, a_run_reads_the_file_once_and_replaces_it_once) {
  settings.password = u"pw";
  save_settings();  // the file and the device key exist from an earlier run
  registry_set_file(registry_file());  // forget what was read, as a new run starts
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_OPEN | IN_CREATE | IN_MOVED_TO), 0);
  load_settings();
  settings.host = u"changed";
  save_settings();

  int opens = 0, creations = 0, replacements = 0;
  alignas(inotify_event) char events[16384];
  ssize_t n;
  while ((n = read(watch, events, sizeof events)) > 0) {
    for (char* p = events; p < events + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      std::string name = e->len ? e->name : "";
      if ((e->mask & IN_OPEN) && name == "registry.reg") opens++;
      if ((e->mask & IN_CREATE) && name != "device.key") creations++;
      if ((e->mask & IN_MOVED_TO) && name == "registry.reg") replacements++;
      p += sizeof(inotify_event) + e->len;
    }
  }
  close(watch);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(creations, 1);  // the one temporary file
  EXPECT_EQ(replacements, 1);
  scramble();
  registry_set_file(registry_file());
  load_settings();
  EXPECT_EQ(settings.host, u"changed");
  EXPECT_EQ(settings.password, u"pw");
}

TEST_F(settings_store, reset_removes_every_value_and_keeps_the_key) {
  settings.password = u"x";
  save_settings();
  set_raw(u"foreign", REG_DWORD, {1, 0, 0, 0});
  set_raw(u"scroll_step", REG_DWORD, {30, 0, 0, 0});  // stored by older versions
  save_settings();
  uint32_t kept;
  EXPECT_EQ(get_raw(u"scroll_step", &kept), (std::vector<uint8_t>{30, 0, 0, 0}))
      << "nothing reads it: a save leaves it as found";
  reset_settings();
  uint32_t type;
  for (const char16_t* name : value_names) {
    get_raw(name, &type);
    EXPECT_EQ(type, 0u) << wide_to_utf8(name);
  }
  get_raw(u"foreign", &type);
  EXPECT_EQ(type, REG_DWORD);  // not ours: left alone, and so the key is still there
  scramble();
  load_settings();
  EXPECT_EQ(view_state.zoom_mode, 3);
  EXPECT_EQ(settings.startimage, u"start.gif");
  EXPECT_EQ(settings.password, u"");
}

// The password must not appear in the file as text, as UTF-16, or as the hex dump of either.
void expect_not_in_clear(const std::string& file, const std::string& utf8) {
  std::string utf16, hex8, hex16;
  char two[4];
  for (char c : utf8) {
    utf16 += {c, '\0'};
    snprintf(two, sizeof two, "%02x", uint8_t(c));
    hex8 += std::string(hex8.empty() ? "" : ",") + two;
    hex16 += std::string(hex16.empty() ? "" : ",") + two + ",00";
  }
  EXPECT_EQ(file.find(utf8), std::string::npos);
  EXPECT_EQ(file.find(utf16), std::string::npos);
  EXPECT_EQ(file.find(hex8), std::string::npos);
  EXPECT_EQ(file.find(hex16), std::string::npos);
}

TEST_F(settings_store, password_is_stored_only_sealed) {
  settings.password = u"Tr0ub4dor&3";
  save_settings();
  std::string file = file_bytes();
  ASSERT_NE(file.find("u2"), std::string::npos);
  expect_not_in_clear(file, "Tr0ub4dor&3");
  scramble();
  load_settings();
  EXPECT_EQ(settings.password, u"Tr0ub4dor&3");
}

TEST_F(settings_store, no_password_seals_nothing_and_a_cleared_one_stays_cleared) {
  load_settings();
  save_settings();
  EXPECT_EQ(file_bytes().find("u2"), std::string::npos);
  settings.password = u"s3cret";
  save_settings();
  ASSERT_NE(file_bytes().find("u2"), std::string::npos);
  settings.password = u"";
  save_settings();
  scramble();
  load_settings();
  EXPECT_EQ(settings.password, u"");
}

TEST_F(settings_store, plain_password_is_read_once_and_sealed_at_the_next_save) {
  set_raw(u"u2", REG_SZ, utf16z(u"hunter22"));
  load_settings();
  EXPECT_EQ(settings.password, u"hunter22");
  save_settings();
  uint32_t type;
  get_raw(u"u2", &type);
  EXPECT_EQ(type, REG_BINARY);
  expect_not_in_clear(file_bytes(), "hunter22");
  scramble();
  load_settings();
  EXPECT_EQ(settings.password, u"hunter22");
}

TEST_F(settings_store, sealed_password_that_does_not_open_reads_empty) {
  set_raw(u"u2", REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                              19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32});
  load_settings();
  EXPECT_EQ(settings.password, u"");

  // Sealed under a device key that is gone (the profile was copied to another machine).
  settings.password = u"secret";
  settings.host = u"kept";
  save_settings();
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename() != "registry.reg") std::filesystem::remove(entry.path());
  scramble();
  load_settings();
  EXPECT_EQ(settings.password, u"");
  EXPECT_EQ(settings.host, u"kept");  // the other values still load
}

}  // namespace

namespace {

// A save that cannot write the file returns 0 and says so, with the reason; a file that
// could not be read loads the defaults, says why, and is not written over.
TEST_F(settings_store, a_file_not_read_or_not_written_is_said_on_standard_error) {
  registry_set_file("/sys/kernel/orvin-settings.reg");  // no one may create a file there
  testing::internal::CaptureStderr();
  load_settings();
  settings.host = u"kept in memory";
  EXPECT_EQ(save_settings(), 0);
  EXPECT_EQ(reset_settings(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "orvin-rd: the settings could not be saved to /sys/kernel/orvin-settings.reg "
            "(Permission denied).\n"
            "orvin-rd: the settings could not be saved to /sys/kernel/orvin-settings.reg "
            "(Permission denied).\n");

  std::string fifo = dir + "/fifo.reg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  registry_set_file(fifo);
  testing::internal::CaptureStderr();
  load_settings();
  EXPECT_EQ(settings.host, u"");
  EXPECT_EQ(view_state.zoom_mode, 3);
  EXPECT_EQ(save_settings(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "orvin-rd: the settings file " + fifo + " cannot be read (it is not a regular "
            "file); the defaults are used and the file is left as it is.\n"
            "orvin-rd: the settings could not be saved to " + fifo +
            " (it is not a regular file).\n");
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  registry_set_file(dir + "/registry.reg");
  EXPECT_EQ(save_settings(), 1);
}

}  // namespace
