// SPDX-License-Identifier: Apache-2.0
// File time, module names, the program directory, starting programs and PNG files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/platform.h"

std::string module_file_name(const char* name);  // platform/system.cpp

TEST(System, FileTimeOfKnownInstants) {
  EXPECT_EQ(unix_time_to_file_time(0, 0), 116444736000000000ull);
  // 2001-09-09 01:46:40.1234567 UTC
  EXPECT_EQ(unix_time_to_file_time(1000000000, 123456789), 126444736001234567ull);
  uint64_t now = system_time_as_file_time();
  uint64_t from_time = unix_time_to_file_time(time(nullptr), 0);
  EXPECT_LT(now > from_time ? now - from_time : from_time - now, 20000000ull);  // same clock
}

TEST(System, ModulesLiveBesideTheProgram) {
  const std::string& dir = program_directory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(module_file_name("Imgdecmp.dll"), dir + "libimgdecmp.so");
  EXPECT_EQ(module_file_name("cellcore.dll"), dir + "libcellcore.so");
  EXPECT_EQ(module_file_name("../evil.dll"), "");
  EXPECT_EQ(load_library("NoSuchModule.dll"), nullptr);
  EXPECT_EQ(get_proc_address(nullptr, "x"), nullptr);
}

namespace {

// Children of this process that have exited but were not reaped.
int zombie_children() {
  int count = 0;
  DIR* d = opendir("/proc");
  while (dirent* e = readdir(d)) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state;
    int parent;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
        parent == getpid() && state == 'Z')
      count++;
  }
  closedir(d);
  return count;
}

}  // namespace

TEST(System, StartedProgramLeavesNoZombie) {
  ASSERT_EQ(start_process("true", ""), 1);
  ASSERT_EQ(start_process("sh", "-c"), 0 + 1);  // sh -c without a command fails at once
  EXPECT_EQ(start_process("/no/such/program", "x"), 0);
  // Both exit at once; wait for their reaping (bounded) rather than for a set time.
  int zombies = 1;
  for (int i = 0; i < 100 && zombies; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    zombies = zombie_children();
  }
  EXPECT_EQ(zombies, 0);
}

TEST(System, PngFileHeaderAndRefusals) {
  const uint32_t pixels[] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0, 0, 0};  // stride 3
  std::string path = "/tmp/orvin-png-" + std::to_string(getpid()) + ".png";
  ASSERT_EQ(write_png(path.c_str(), pixels, 2, 2, 3), 1);
  std::ifstream in(path, std::ios::binary);
  unsigned char head[24];
  in.read(reinterpret_cast<char*>(head), 24);
  const unsigned char expected[24] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                                      'I', 'H', 'D', 'R', 0, 0, 0, 2, 0, 0, 0, 2};
  EXPECT_EQ(0, memcmp(head, expected, 24));
  std::remove(path.c_str());
  EXPECT_EQ(write_png(path.c_str(), pixels, 2, 2, 1), 0);  // stride below the width
  EXPECT_EQ(write_png("/no/such/dir/x.png", pixels, 2, 2, 3), 0);
}

// What each writer stores reads back as written: colour type 2 (RGB) drops the fourth
// byte, colour type 6 (RGBA) keeps it as alpha.
TEST(System, PngPixelsReadBack) {
  // Two rows of two at a stride of three: bytes R, G, B, A from the lowest.
  const uint32_t pixels[] = {0x80FF0010, 0x00000000, 0x12345678, 0x7F0000FF, 0xFF336699, 0x12345678};
  struct {
    int (*write)(const char*, const uint32_t*, int, int, int);
    unsigned char colour_type;
    std::array<uint8_t, 16> rgba;  // as read back in RGBA
  } cases[] = {
      {write_png, 2, {0x10, 0x00, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0x99, 0x66, 0x33, 0xFF}},
      {write_png_with_alpha, 6,
       {0x10, 0x00, 0xFF, 0x80, 0, 0, 0, 0x00, 0xFF, 0, 0, 0x7F, 0x99, 0x66, 0x33, 0xFF}},
  };
  std::string path = "/tmp/orvin-png-rgba-" + std::to_string(getpid()) + ".png";
  for (const auto& c : cases) {
    ASSERT_EQ(c.write(path.c_str(), pixels, 2, 2, 3), 1);
    std::ifstream in(path, std::ios::binary);
    unsigned char head[26];
    in.read(reinterpret_cast<char*>(head), 26);
    EXPECT_EQ(head[24], 8);  // bits per sample
    EXPECT_EQ(head[25], c.colour_type);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    image.format = PNG_FORMAT_RGBA;
    std::array<uint8_t, 16> read{};
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr));
    EXPECT_EQ(read, c.rgba);
    std::remove(path.c_str());
  }
  EXPECT_EQ(write_png_with_alpha(path.c_str(), pixels, 2, 2, 1), 0);  // stride below the width
}
