// SPDX-License-Identifier: Apache-2.0
// The start picture: when it is drawn, which file it comes from, the white stand-in, and
// the stretch over the view.
#include "shell/start_picture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gfx/view_state.h"
#include "rdp/session.h"
#include "platform/backend.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "tests/support/gif_writer.h"

namespace {

constexpr uint32_t RED = 0x0000FF, BLUE = 0xFF0000, WHITE = 0xFFFFFF;

// What reached the screen: the last block painted, copied out.
struct painted_block {
  int count = 0, x = 0, y = 0, width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int px, int py) const { return pixels[static_cast<size_t>(py - y) * width + px - x]; }
};
painted_block painted;

void capture(window_handle, int x, int y, int w, int h, const uint32_t* p, int stride) {
  painted = {painted.count + 1, x, y, w, h, {}};
  for (int r = 0; r < h; r++) painted.pixels.insert(painted.pixels.end(), p + r * stride, p + r * stride + w);
}

lresult plain_window(window_handle w, uint32_t m, wparam a, lparam b) {
  return default_window_procedure(w, m, a, b);
}

window_handle test_window() {
  static platform_backend backend = *headless_backend();
  backend.paint_pixels = capture;
  platform_use_backend(&backend);
  static window_handle window = [] {
    register_class({"PictureTest", 0, plain_window});
    return create_window("PictureTest", "", nullptr, 0, 0, 480, 640, 0);
  }();
  return window;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

gif_picture red_blue(int width, int height) {
  gif_picture p;
  p.screen_width = width;
  p.screen_height = height;
  p.colours = {WHITE, RED, BLUE};
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) p.indices.push_back(x < width / 2 ? 1 : 2);
  return p;
}

void fresh(const std::u16string& startimage) {
  start_picture = {};
  settings.startimage = startimage;
  session_active = connecting = 0;
  settings.auto_connect = 0;
  shell_state.user_disconnected = 0;
  view_state.view_width = 480;
  view_state.view_height = 614;
  painted = {};
}

struct temp_dir {
  std::string path;
  temp_dir() {
    char name[] = "/tmp/orvin-picture-XXXXXX";
    path = mkdtemp(name) ? name : "";
  }
  ~temp_dir() { std::system(("rm -rf " + path).c_str()); }
};

TEST(StartPicture, DrawnWithoutSessionOrAttemptUnlessAutoConnectWaitsForTheUser) {
  struct { int session_active, connecting, auto_connect, user_disconnected, drawn; } cases[] = {
      {0, 0, 0, 0, 1}, {0, 0, 0, 1, 1}, {0, 0, 1, 0, 0}, {0, 0, 1, 1, 1},
      {1, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 0, 1, 1, 0}, {0, 1, 0, 0, 0},
      {0, 1, 0, 1, 0}, {0, 1, 1, 1, 0}, {1, 1, 0, 1, 0}, {1, 1, 1, 0, 0}};
  window_handle window = test_window();
  for (const auto& c : cases) {
    fresh(u"/nonexistent/picture.gif");
    session_active = c.session_active;
    connecting = c.connecting;
    settings.auto_connect = c.auto_connect;
    shell_state.user_disconnected = c.user_disconnected;
    EXPECT_EQ(start_picture_due(), c.drawn);
    EXPECT_EQ(start_picture_paint(window, {0, 0, 480, 614}), c.drawn);
    EXPECT_EQ(painted.count, c.drawn);
    EXPECT_EQ(start_picture.prepared, 1) << "prepared at the first paint either way";
  }
}

TEST(StartPicture, FileChoiceAndTheWhiteStandIn) {
  window_handle window = test_window();
  temp_dir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string program_picture = program_directory() + "start.gif";
  std::remove(program_picture.c_str());
  gif_picture noisy = red_blue(300, 200);  // 60 kB: read in several pieces
  for (size_t i = 0; i < noisy.indices.size(); i++) noisy.indices[i] = static_cast<uint8_t>(i % 3);
  write_file(dir.path + "/noise.gif", make_gif(noisy));
  write_file(dir.path + "/START.GIF", make_gif(red_blue(6, 4)));
  write_file(dir.path + "/notes.txt", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  std::u16string d = utf8_to_wide(dir.path);

  struct file_case {
    const char* name;
    std::u16string startimage;
    int program_copy;  // a start.gif beside the program
    int loaded, width, height;
    std::u16string after;  // startimage afterwards
  } cases[] = {
      {"default, none beside the program", u"start.gif", 0, 0, 20, 20, u"start.gif"},
      {"default, one beside the program", u"start.gif", 1, 1, 6, 4,
       utf8_to_wide(program_picture)},
      {"other letter case: used as it is", u"START.GIF", 1, 1, 6, 4, u"START.GIF"},
      {"a path", d + u"/noise.gif", 0, 1, 300, 200, d + u"/noise.gif"},
      {"opens but is no picture", d + u"/notes.txt", 0, 1, 0, 0, d + u"/notes.txt"},
      {"missing", d + u"/gone.jpg", 0, 0, 20, 20, u"start.gif"},
      {"a directory", d, 0, 0, 20, 20, u"start.gif"},
  };
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);  // where "START.GIF" is found
  for (const auto& c : cases) {
    if (c.program_copy) write_file(program_picture, make_gif(red_blue(6, 4)));
    fresh(c.startimage);
    decoded_image out{1, 1, nullptr};
    EXPECT_EQ(load_start_picture(window, c.startimage == u"start.gif"
                                             ? utf8_to_wide(program_picture).c_str()
                                             : c.startimage.c_str(), &out), c.loaded) << c.name;
    std::free(out.pixels);
    prepare_start_picture(window);
    std::remove(program_picture.c_str());
    EXPECT_EQ(start_picture.image.width, c.width) << c.name;
    EXPECT_EQ(start_picture.image.height, c.height) << c.name;
    EXPECT_EQ(settings.startimage, c.after) << c.name;
    EXPECT_EQ(start_picture.image.pixels.size(), size_t(c.width) * c.height) << c.name;
    if (!c.loaded) {
      for (uint32_t p : start_picture.image.pixels) ASSERT_EQ(p, WHITE) << c.name;
    }
  }
  ASSERT_EQ(chdir(previous), 0);
  // The large file arrived whole: its pixels cycle through the three colours.
  fresh(d + u"/noise.gif");
  prepare_start_picture(window);
  const uint32_t cycle[3] = {WHITE, RED, BLUE};
  for (size_t i = 0; i < start_picture.image.pixels.size(); i++)
    ASSERT_EQ(start_picture.image.pixels[i], cycle[i % 3]) << i;
}

TEST(StartPicture, StretchedOverTheViewInsideTheUpdateRectangle) {
  window_handle window = test_window();
  temp_dir dir;
  write_file(dir.path + "/halves.gif", make_gif(red_blue(2, 1)));
  fresh(utf8_to_wide(dir.path + "/halves.gif"));
  ASSERT_EQ(start_picture_paint(window, {0, 0, 480, 614}), 1);
  ASSERT_EQ(painted.width, 480);
  ASSERT_EQ(painted.height, 614);
  EXPECT_EQ(painted.at(0, 0), RED);
  EXPECT_EQ(painted.at(230, 613), RED);
  EXPECT_EQ(painted.at(250, 0), BLUE);
  EXPECT_EQ(painted.at(479, 613), BLUE);

  // Only the update rectangle, cut to the view; a new view size stretches anew.
  view_state.view_width = 320;
  view_state.view_height = 200;
  ASSERT_EQ(start_picture_paint(window, {150, 190, 400, 614}), 1);
  EXPECT_EQ(painted.x, 150);
  EXPECT_EQ(painted.y, 190);
  EXPECT_EQ(painted.width, 170);
  EXPECT_EQ(painted.height, 10);
  EXPECT_EQ(painted.at(155, 195), RED);
  EXPECT_EQ(painted.at(165, 195), BLUE);
  int count = painted.count;
  EXPECT_EQ(start_picture_paint(window, {320, 0, 480, 614}), 1) << "outside the view: nothing";
  EXPECT_EQ(painted.count, count);

  // A file that opened but did not decode leaves no picture: the view shows white.
  write_file(dir.path + "/broken.gif", {'G', 'I', 'F', '8', '9', 'a', 1});
  fresh(utf8_to_wide(dir.path + "/broken.gif"));
  ASSERT_EQ(start_picture_paint(window, {0, 0, 40, 30}), 1);
  EXPECT_EQ(start_picture.image.width, 0);
  for (uint32_t p : painted.pixels) ASSERT_EQ(p, WHITE);
}

}  // namespace

namespace {

// A baseline grey JPEG of width x height whose every 8 x 8 block is a zero DC difference
// and an end of block (one 0 bit each), so the data is blocks / 4 zero bytes. data_bytes
// cuts it (the declared size is then all that is large).
std::vector<uint8_t> grey_jpeg(int width, int height, size_t data_bytes = SIZE_MAX) {
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  j.insert(j.end(), 64, 0x01);  // quantisation table
  j.insert(j.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08, uint8_t(height >> 8), uint8_t(height),
                     uint8_t(width >> 8), uint8_t(width), 0x01, 0x01, 0x11, 0x00});
  for (uint8_t table : {0x00, 0x10}) {  // DC and AC: one code of one bit, for value 0
    j.insert(j.end(), {0xFF, 0xC4, 0x00, 0x14, table, 0x01});
    j.insert(j.end(), 15, 0x00);
    j.push_back(0x00);
  }
  j.insert(j.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
  size_t blocks = size_t((width + 7) / 8) * ((height + 7) / 8);
  size_t bytes = std::min(data_bytes, (2 * blocks + 7) / 8);
  j.insert(j.end(), bytes, 0x00);
  if (bytes == (2 * blocks + 7) / 8 && (2 * blocks) % 8) j.back() = uint8_t(0xFF >> ((2 * blocks) % 8));
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

}  // namespace

// A picture declaring more than 16 megapixels is refused before any decoding work: the
// same complete kind of file just below the bound still decodes.
TEST(StartPicture, HugeDeclaredSizeIsRefusedUnread) {
  window_handle window = test_window();
  temp_dir dir;
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    bool picture;
  } rows[] = {
      {"162 bytes declaring 65294 x 64751", grey_jpeg(65294, 64751, 22), false},
      {"4104 x 4104, complete", grey_jpeg(4104, 4104), false},
      {"4096 x 4096, complete", grey_jpeg(4096, 4096), true},
  };
  EXPECT_EQ(rows[0].file.size(), 162u);
  for (const auto& r : rows) {
    std::string path = dir.path + "/picture.jpg";
    write_file(path, r.file);
    decoded_image out{0, 0, nullptr};
    EXPECT_EQ(load_start_picture(window, utf8_to_wide(path).c_str(), &out), 1) << r.what;
    EXPECT_EQ(out.pixels != nullptr, r.picture) << r.what;
    std::free(out.pixels);
  }
}

// A FIFO (or anything but a regular file) is refused at once instead of blocking the UI
// thread in open(); should it block, a writer opened later lets the test end and fail.
TEST(StartPicture, FifoIsRefusedAtOnce) {
  window_handle window = test_window();
  temp_dir dir;
  std::string fifo = dir.path + "/start.gif";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> done{false}, unblocked{false};
  std::thread rescue([&] {
    for (int i = 0; i < 500 && !done; i++) usleep(10000);
    if (done) return;
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    unblocked = fd >= 0;
    if (fd >= 0) close(fd);
  });
  decoded_image out{0, 0, nullptr};
  int opened = load_start_picture(window, utf8_to_wide(fifo).c_str(), &out);
  done = true;
  rescue.join();
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(unblocked);
  EXPECT_EQ(out.pixels, nullptr);
}
