// SPDX-License-Identifier: Apache-2.0
// The registry text file: round trips of the three types, the file's own lines, sizes,
// unparsable lines and the atomic rewrite.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/platform.h"

namespace {

// Checks the registry calls against real files in a temporary directory that each file-based test
// makes and removes. registry_set_file chooses the file, a key is opened or created, values are
// set, and the change reaches the disk when the key is closed or flushed; the tests then compare
// the file's exact text, inode, mode or neighbours. The chosen file is state shared by the whole
// process, so each test sets it before opening a key. The calls return 1 for success and 0 for
// failure, and registry_problem gives the reason as text.
constexpr const char16_t* KEY = u"Software\\KESTAVEL\\RD";

std::string temporary_directory() {
  // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the X
  // characters.
  char pattern[] = "/tmp/orvin-registry-XXXXXX";
  return mkdtemp(pattern);
}

// A file that cannot be opened reads as empty text, so a missing file shows up as a mismatch in
// the comparison.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  // The unnamed stream is closed at the end of the statement, so the text is in the file before
  // the caller goes on.
  std::ofstream(path, std::ios::binary) << text;
}

// Leaves out names that begin with a dot. The order is whatever the directory gives, so callers
// expecting several names sort them or count them.
std::vector<std::string> directory_entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  return names;
}

}  // namespace

TEST(Registry, ThreeTypesRoundTripThroughTheFile) {
  std::string dir = temporary_directory();
  registry_set_file(dir + "/registry.reg");
  registry_key key;
  EXPECT_EQ(reg_open_key(KEY, &key), 0);  // missing file: no key
  ASSERT_EQ(reg_create_key(KEY, &key), 1);
  uint32_t thirty = 30;
  // Holds the characters that need care in the file: a backslash and a quote, which must be
  // escaped, and two letters outside ASCII. With the terminator it is 9 units, 18 bytes.
  const char16_t text[] = u"a\\b\"c \u00e6\u20ac";
  const uint8_t blob[] = {0x01, 0x02, 0xFE};
  ASSERT_EQ(reg_set_value(key, u"scroll_step", REG_DWORD, &thirty, 4), 1);
  ASSERT_EQ(reg_set_value(key, u"host", REG_SZ, text, sizeof text), 1);
  ASSERT_EQ(reg_set_value(key, u"u2", REG_BINARY, blob, sizeof blob), 1);
  reg_close_key(key);
  // Values appear in the order they were set: 30 as eight hexadecimal digits, text escaped and in
  // UTF-8 without its terminator, binary as pairs of digits.
  EXPECT_EQ(read_file(dir + "/registry.reg"),
            "[HKEY_LOCAL_MACHINE\\Software\\KESTAVEL\\RD]\n"
            "\"scroll_step\"=dword:0000001e\n"
            "\"host\"=\"a\\\\b\\\"c \xc3\xa6\xe2\x82\xac\"\n"
            "\"u2\"=hex:01,02,fe\n");
  EXPECT_EQ(directory_entries(dir), std::vector<std::string>{"registry.reg"});  // no temporary left

  registry_set_file(dir + "/registry.reg");  // forget what was read: the next open reads it
  ASSERT_EQ(reg_open_key(KEY, &key), 1);
  uint32_t type = 0, number = 0, size = 4;
  // The name was stored in lower case, so this also checks that names match regardless of case.
  ASSERT_EQ(reg_query_value(key, u"SCROLL_STEP", &type, &number, &size), 1);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(number, 30u);
  char16_t back[16];
  // The size goes both ways: the room in the buffer on entry, the bytes of the value on return. It
  // has to be set again before each query.
  size = sizeof back;
  ASSERT_EQ(reg_query_value(key, u"host", &type, back, &size), 1);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, sizeof text);  // UTF-16 with its terminator
  EXPECT_EQ(std::u16string(back), std::u16string(text));
  uint8_t bytes[3];
  size = 3;
  ASSERT_EQ(reg_query_value(key, u"u2", &type, bytes, &size), 1);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), std::vector<uint8_t>(blob, blob + 3));

  // Too small a buffer fails and tells the size; a missing value fails.
  size = 2;
  EXPECT_EQ(reg_query_value(key, u"u2", &type, bytes, &size), 0);
  EXPECT_EQ(size, 3u);
  size = 4;
  EXPECT_EQ(reg_query_value(key, u"nothing", &type, &number, &size), 0);
  EXPECT_EQ(reg_set_value(key, u"bad", REG_DWORD, &thirty, 2), 0);  // a DWORD is 4 bytes

  // Deleting succeeds once; after that both the query and a second delete report that the value is
  // gone.
  ASSERT_EQ(reg_delete_value(key, u"host"), 1);
  size = sizeof back;
  EXPECT_EQ(reg_query_value(key, u"host", &type, back, &size), 0);
  EXPECT_EQ(reg_delete_value(key, u"host"), 0);
  reg_close_key(key);
  std::system(("rm -rf " + dir).c_str());
}

TEST(Registry, LinesItCannotReadAreKeptOnSave) {
  std::string dir = temporary_directory();
  std::string file = dir + "/registry.reg";
  registry_set_file(file);
  // Mixes readable values with a type in parentheses, a line of no known form and a string without
  // a closing quote. A second section repeats the name auto to show that sections are kept apart.
  const std::string original =
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Software\\KESTAVEL\\RD]\n"
      "\"auto\"=dword:00000001\n"
      "\"odd\"=hex(2):41,00\n"
      "garbage \"with=quotes\n"
      "\"cut\"=\"no end\n"
      "\"host\"=\"10.0.0.1\"\n"
      "\n"
      "[HKEY_CURRENT_USER\\Other]\n"
      "\"auto\"=dword:00000005\n";
  write_file(file, original);
  registry_key key;
  ASSERT_EQ(reg_open_key(KEY, &key), 1);
  uint32_t type, value = 0, size = 4;
  ASSERT_EQ(reg_query_value(key, u"auto", &type, &value, &size), 1);
  EXPECT_EQ(value, 1u);  // its own section's value, not the other section's
  size = 4;
  // The line stays in the file but offers no value, so a query treats the name as missing.
  EXPECT_EQ(reg_query_value(key, u"cut", &type, &value, &size), 0);
  uint32_t zero = 0;
  ASSERT_EQ(reg_set_value(key, u"auto", REG_DWORD, &zero, 4), 1);
  // A new value goes after the last line of its own section, ahead of the blank line, while the
  // changed auto keeps its place.
  ASSERT_EQ(reg_set_value(key, u"showwait", REG_DWORD, &zero, 4), 1);
  reg_close_key(key);
  EXPECT_EQ(read_file(file),
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\KESTAVEL\\RD]\n"
            "\"auto\"=dword:00000000\n"
            "\"odd\"=hex(2):41,00\n"
            "garbage \"with=quotes\n"
            "\"cut\"=\"no end\n"
            "\"host\"=\"10.0.0.1\"\n"
            "\"showwait\"=dword:00000000\n"
            "\n"
            "[HKEY_CURRENT_USER\\Other]\n"
            "\"auto\"=dword:00000005\n");
  std::system(("rm -rf " + dir).c_str());
}

// Changes wait in memory until the key is closed; then the file is replaced by a new one of
// mode 0600 (whatever the old one had), made without following anything planted at the
// temporary name of earlier versions.
TEST(Registry, ChangesAreWrittenOnceAtCloseIntoAPrivateNewFile) {
  std::string dir = temporary_directory();
  std::string file = dir + "/registry.reg";
  const std::string original = "[HKEY_LOCAL_MACHINE\\Software\\KESTAVEL\\RD]\n";
  write_file(file, original);
  // A mode other than 0600, so that the check below can tell a new file's mode from an inherited
  // one.
  chmod(file.c_str(), 0644);
  write_file(dir + "/victim", "untouched\n");
  std::string planted = file + ".tmp" + std::to_string(getpid());
  // Opening this name for writing in the ordinary way would follow the link and overwrite victim,
  // which is compared afterwards.
  ASSERT_EQ(symlink((dir + "/victim").c_str(), planted.c_str()), 0);
  registry_set_file(file);

  registry_key key;
  ASSERT_EQ(reg_open_key(KEY, &key), 1);
  uint32_t one = 1;
  ASSERT_EQ(reg_set_value(key, u"auto", REG_DWORD, &one, 4), 1);
  ASSERT_EQ(reg_set_value(key, u"zoom", REG_DWORD, &one, 4), 1);
  // Set and deleted before the close, auto must leave no trace in the file; zoom alone arrives.
  ASSERT_EQ(reg_delete_value(key, u"auto"), 1);
  EXPECT_EQ(read_file(file), original) << "nothing written before the close";
  reg_close_key(key);

  EXPECT_EQ(read_file(file), original + "\"zoom\"=dword:00000001\n");
  struct stat st;
  // lstat does not follow links, so a link in the file's place would be seen as one. The same
  // holds for the planted name below.
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read_file(dir + "/victim"), "untouched\n");
  ASSERT_EQ(lstat(planted.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  std::vector<std::string> names = directory_entries(dir);
  std::sort(names.begin(), names.end());
  // Sorted, the planted name comes right after registry.reg, which is its prefix; substr drops the
  // directory and the slash. A fourth name would be a leftover temporary file.
  EXPECT_EQ(names, (std::vector<std::string>{"registry.reg", planted.substr(dir.size() + 1),
                                             "victim"}));
  std::system(("rm -rf " + dir).c_str());
}

TEST(Registry, TheSameValuesAgainLeaveTheFileAsItWas) {
  std::string dir = temporary_directory();
  std::string file = dir + "/registry.reg";
  write_file(file, "[HKEY_LOCAL_MACHINE\\Software\\KESTAVEL\\RD]\n\"zoom\"=dword:00000001\n");
  registry_set_file(file);
  struct stat before, after;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  registry_key key;
  ASSERT_EQ(reg_create_key(KEY, &key), 1);
  uint32_t one = 1, two = 2;
  ASSERT_EQ(reg_set_value(key, u"zoom", REG_DWORD, &one, 4), 1);
  reg_close_key(key);
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  // A replacement made beside the old file has another inode while both exist, so an equal number
  // means that the file was left alone.
  EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten although nothing changed";
  ASSERT_EQ(reg_open_key(KEY, &key), 1);
  // A value that does differ must still be written, so the comparison with the old value cannot
  // suppress a real change.
  ASSERT_EQ(reg_set_value(key, u"zoom", REG_DWORD, &two, 4), 1);
  reg_close_key(key);
  EXPECT_NE(read_file(file).find("\"zoom\"=dword:00000002"), std::string::npos);
  std::system(("rm -rf " + dir).c_str());
}

// A file that cannot be replaced keeps the changes pending; flushing reports the failure.
TEST(Registry, FlushReportsAFailedWrite) {
  std::string dir = temporary_directory();
  std::string file = dir + "/sub/registry.reg";
  registry_set_file(file);
  registry_key key;
  ASSERT_EQ(reg_create_key(KEY, &key), 1);
  uint32_t one = 1;
  ASSERT_EQ(reg_set_value(key, u"auto", REG_DWORD, &one, 4), 1);
  // Has to be in place before the first flush, as sub would otherwise be created as a directory on
  // the way.
  write_file(dir + "/sub", "");  // a file where the directory should be
  EXPECT_EQ(reg_flush_key(key), 0);
  std::remove((dir + "/sub").c_str());
  // No value is set again in between: the change kept from the failed flush is what gets written,
  // and the missing directory is made as well.
  EXPECT_EQ(reg_flush_key(key), 1);
  EXPECT_EQ(read_file(file),
            "[HKEY_LOCAL_MACHINE\\Software\\KESTAVEL\\RD]\n\"auto\"=dword:00000001\n");
  reg_close_key(key);
  std::system(("rm -rf " + dir).c_str());
}

TEST(Registry, TextWithLineBreakStaysOneValue) {
  std::string dir = temporary_directory();
  registry_set_file(dir + "/registry.reg");
  registry_key key;
  ASSERT_EQ(reg_create_key(KEY, &key), 1);
  // The file holds one value to a line, so a bare line break would cut this one in two. The test
  // looks at the value that comes back after a close and reopen, not at its written form.
  const char16_t text[] = u"one\ntwo";
  ASSERT_EQ(reg_set_value(key, u"hist0a", REG_SZ, text, sizeof text), 1);
  reg_close_key(key);
  ASSERT_EQ(reg_open_key(KEY, &key), 1);
  char16_t back[16];
  uint32_t type, size = sizeof back;
  ASSERT_EQ(reg_query_value(key, u"hist0a", &type, back, &size), 1);
  EXPECT_EQ(std::u16string(back), u"one\ntwo");
  reg_close_key(key);
  std::system(("rm -rf " + dir).c_str());
}

TEST(Registry, DefaultFileFollowsXdgConfigHome) {
  registry_set_file("");
  setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(registry_file(), "/somewhere/config/orvin-rd/registry.reg");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/someone", 1);
  // Gives a new answer although registry_set_file was not called again, so the default path is
  // worked out from the environment at the time of asking.
  EXPECT_EQ(registry_file(), "/home/someone/.config/orvin-rd/registry.reg");
}

// What is not a regular settings file of a sensible size is not read, without blocking or
// taking memory, and never written over: its changes stay pending and the flush says why.
TEST(Registry, FilesThatAreNotSettingsAreNotReadNorWrittenOver) {
  std::string dir = temporary_directory();
  const struct {
    const char* what;
    std::string path;
    // Lambdas without captures convert to this pointer type, which is why each gets the path as an
    // argument. Null marks a path that exists already and must not be made or written.
    void (*make)(const std::string& path);
    const char* problem;
  } rows[] = {
      {"a FIFO", dir + "/fifo", [](const std::string& p) { mkfifo(p.c_str(), 0600); },
       "it is not a regular file"},
      {"a directory", dir + "/directory", [](const std::string& p) { mkdir(p.c_str(), 0700); },
       "it is a directory"},
      {"300 MB", dir + "/large", [](const std::string& p) {
         write_file(p, "[HKEY_LOCAL_MACHINE\\Software\\KESTAVEL\\RD]\n");
         // 300 << 20 is 314572800 bytes against a limit of 1048576. The first line is a valid
         // section, so it is the size alone that rules the file out.
         ASSERT_EQ(truncate(p.c_str(), 300 << 20), 0);  // sparse: nothing is written
       }, "it is larger than 1 MiB"},
      // Read only: written over, it would be the system's /dev/zero.
      {"/dev/zero", "/dev/zero", nullptr, "it is not a regular file"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.make) r.make(r.path);
    struct stat before {}, after {};
    ASSERT_EQ(lstat(r.path.c_str(), &before), 0);
    registry_set_file(r.path);
    auto start = std::chrono::steady_clock::now();
    registry_key key;
    EXPECT_EQ(reg_open_key(KEY, &key), 0);
    // An ordinary open of a FIFO for reading waits for a writer, and reading /dev/zero to its end
    // never finishes; a quick return shows that neither was tried.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(registry_problem(), r.problem);
    if (!r.make) continue;
    // Creating and setting work in memory even though the file was refused; the failure appears at
    // the flush.
    ASSERT_EQ(reg_create_key(KEY, &key), 1);
    uint32_t one = 1;
    ASSERT_EQ(reg_set_value(key, u"auto", REG_DWORD, &one, 4), 1);
    EXPECT_EQ(reg_flush_key(key), 0);
    EXPECT_EQ(registry_problem(), r.problem);
    reg_close_key(key);
    ASSERT_EQ(lstat(r.path.c_str(), &after), 0);
    // Same inode, size and mode: the object was neither replaced, nor written to, nor given the
    // mode of a new settings file.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  // Moves the registry away from the last row's path, so that later calls do not go there.
  registry_set_file(dir + "/registry.reg");
  std::system(("rm -rf " + dir).c_str());
}

// A settings file that is a link stays one: the file it leads to is replaced (with mode
// 0600, atomically beside it), even when that file does not exist yet.
TEST(Registry, LinkedFileIsWrittenThroughToItsTarget) {
  const struct {
    const char* what;
    const char* target;   // relative to the link's directory
    const char* second;   // a link on the way, or null
    int exists;
  } rows[] = {
      {"to a file", "real/settings.reg", nullptr, 1},
      {"through a second link", "real/second.reg", "settings.reg", 1},
      {"to a file not there yet", "real/settings.reg", nullptr, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::string dir = temporary_directory();
    mkdir((dir + "/real").c_str(), 0700);
    std::string file = dir + "/real/settings.reg";
    // A line that is no value but must survive the rewrite, which shows that the target was read
    // through the link.
    if (r.exists) write_file(file, "; kept\n");
    if (r.second) {
      // A relative link is resolved from its own directory. registry.reg leads to real/second.reg,
      // whose target settings.reg therefore means real/settings.reg and not a file beside
      // registry.reg.
      ASSERT_EQ(symlink(r.second, (dir + "/" + r.target).c_str()), 0);
    }
    ASSERT_EQ(symlink(r.target, (dir + "/registry.reg").c_str()), 0);
    registry_set_file(dir + "/registry.reg");
    registry_key key;
    ASSERT_EQ(reg_create_key(KEY, &key), 1);
    uint32_t one = 1;
    ASSERT_EQ(reg_set_value(key, u"auto", REG_DWORD, &one, 4), 1);
    EXPECT_EQ(reg_flush_key(key), 1) << registry_problem();
    reg_close_key(key);
    struct stat st {};
    ASSERT_EQ(lstat((dir + "/registry.reg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(file), std::string(r.exists ? "; kept\n" : "") +
                                   "[HKEY_LOCAL_MACHINE\\Software\\KESTAVEL\\RD]\n"
                                   "\"auto\"=dword:00000001\n");
    std::vector<std::string> names = directory_entries(dir + "/real");
    // With a second link the directory holds second.reg and settings.reg, otherwise settings.reg
    // alone; anything more is a temporary file.
    EXPECT_EQ(names.size(), r.second ? 2u : 1u) << "a temporary file is left";
    std::system(("rm -rf " + dir).c_str());
  }
  // Links that go round name no file: nothing is written, and the flush says why.
  std::string dir = temporary_directory();
  // a leads to b and b back to a, so following them never reaches a file.
  ASSERT_EQ(symlink("b", (dir + "/a").c_str()), 0);
  ASSERT_EQ(symlink("a", (dir + "/b").c_str()), 0);
  registry_set_file(dir + "/a");
  registry_key key;
  EXPECT_EQ(reg_open_key(KEY, &key), 0);
  ASSERT_EQ(reg_create_key(KEY, &key), 1);
  EXPECT_EQ(reg_flush_key(key), 0);
  // Any text will do here, as the test does not fix the wording for this failure.
  EXPECT_NE(registry_problem(), "");
  reg_close_key(key);
  registry_set_file(dir + "/registry.reg");
  std::system(("rm -rf " + dir).c_str());
}
