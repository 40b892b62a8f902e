// SPDX-License-Identifier: Apache-2.0
// The run-time modules, loaded the way the program loads them: pictures through
// "Imgdecmp.dll" and the connection manager "cellcore.dll" on a machine without
// NetworkManager.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/modules/module_api.h"
#include "platform/platform.h"
#include "tests/support/gif_writer.h"

namespace {

// Exercises two modules loaded at run time, whose entries are looked up by name and called through
// function pointers. For pictures, a memory_file feeds bytes to the decoder through read_memory,
// its address travelling in the request's user field, and decode leaves the status and pixels in a
// decode_result that frees them. The connection tests set a bus address in the environment, then
// call both entries and expect failure with a no-path status. The colours hold red in the low byte
// and blue in bits 16 to 23, the layout in which decoded pixels are compared.
constexpr uint32_t RED = 0x0000FF, BLUE = 0xFF0000, GREEN = 0x00FF00, WHITE = 0xFFFFFF;

// 16 x 8, red left half and blue right half, baseline JPEG written by an image editor.
const uint8_t JPEG_RED_BLUE[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00,
    0x01, 0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x02, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x02, 0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x04, 0x03, 0x02, 0x02, 0x02,
    0x02, 0x05, 0x04, 0x04, 0x03, 0x04, 0x06, 0x05, 0x06, 0x06, 0x06, 0x05, 0x06, 0x06, 0x06,
    0x07, 0x09, 0x08, 0x06, 0x07, 0x09, 0x07, 0x06, 0x06, 0x08, 0x0b, 0x08, 0x09, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x06, 0x08, 0x0b, 0x0c, 0x0b, 0x0a, 0x0c, 0x09, 0x0a, 0x0a, 0x0a, 0xff,
    0xdb, 0x00, 0x43, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x05, 0x03, 0x03, 0x05, 0x0a,
    0x07, 0x06, 0x07, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00,
    0x08, 0x00, 0x10, 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xc4,
    0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x08, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc4, 0x00,
    0x16, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x0a, 0x08, 0x09, 0xff, 0xc4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xda,
    0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x17, 0xa5, 0x36,
    0xfe, 0x08, 0x65, 0x50, 0x35, 0xef, 0xff, 0xd9};

// The file behind the read callback: served in pieces of at most `piece` bytes, every
// request's maximum noted.
struct memory_file {
  explicit memory_file(std::vector<uint8_t> bytes, uint32_t piece_limit = 0xFFFFFFFF)
      : data(std::move(bytes)), piece(piece_limit) {}
  std::vector<uint8_t> data;
  // Never passes data.size(), because read_memory advances it by no more than what is left; the
  // subtraction there therefore cannot wrap.
  size_t at = 0;
  uint32_t piece = 0xFFFFFFFF;
  // Sizes as requested, before any clamping, so a test can tell what the decoder asked for from
  // what it was given.
  std::vector<uint32_t> asked;
};

uint32_t read_memory(uint8_t* buffer, uint32_t max_bytes, intptr_t user) {
  // This must come before the cast: the marker is no address and could not be dereferenced.
  if (user == IMAGE_NO_FILE) return 0;
  memory_file* f = reinterpret_cast<memory_file*>(user);
  f->asked.push_back(max_bytes);
  // The smallest of three limits wins. With 50000 bytes of data, at = 49152 and no piece limit, a
  // request for 16384 yields the last 848 bytes; the next one yields 0, which signals the end of
  // the file.
  size_t n = std::min<size_t>({max_bytes, f->piece, f->data.size() - f->at});
  // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
  if (n) std::memcpy(buffer, f->data.data() + f->at, n);
  f->at += n;
  return static_cast<uint32_t>(n);
}

// Owns the pixels the decoder allocates. decode fills it by reference, so a single object holds
// the pointer and it is freed once.
struct decode_result {
  int32_t status = 0;
  decoded_image image{0, 0, nullptr};
  // Pixels lie row after row without padding; x and y must be inside the image, as nothing is
  // checked here.
  uint32_t at(int x, int y) const { return image.pixels[static_cast<size_t>(y) * image.width + x]; }
  // The module's buffer must come from the malloc family for this to work. After a failed decode
  // the pointer is null and free does nothing.
  ~decode_result() { std::free(image.pixels); }
};

decompress_image_indirect decoder() {
  module_handle module = load_library("Imgdecmp.dll");
  return reinterpret_cast<decompress_image_indirect>(
      get_proc_address(module, "DecompressImageIndirect"));
}

// Returns void because ASSERT_NE needs that. A failed assertion leaves only this function, so
// out.status stays 0 and the caller's own check for 1 fails too.
void decode(memory_file& file, decode_result& out) {
  // The size of this buffer is the size of the read requests that the callback test expects. It is
  // shared by successive calls, so decodes must not overlap.
  static uint8_t buffer[16384];
  image_decode_request r{};
  r.size = sizeof r;
  r.buffer = buffer;
  r.buffer_size = sizeof buffer;
  r.bitmap_out = &out.image;
  r.bit_depth = 32;
  r.user = reinterpret_cast<intptr_t>(&file);
  r.scale = 100;
  r.max_width = 1240;
  r.max_height = 1320;
  r.read = read_memory;
  r.transparent_colour = -1;
  decompress_image_indirect entry = decoder();
  ASSERT_NE(entry, nullptr) << "libimgdecmp.so beside the test program";
  out.status = entry(&r);
}

// Left half colour index 1 (red), right half 2 (blue).
gif_picture halves(int width, int height) {
  gif_picture p;
  p.screen_width = width;
  p.screen_height = height;
  p.colours = {WHITE, RED, BLUE, GREEN};
  p.indices.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) p.indices[static_cast<size_t>(y) * width + x] = x < width / 2 ? 1 : 2;
  return p;
}

TEST(ImageModule, GifRowsComeOutInPlaceInterlacedFramedOrTransparent) {
  // Rows of one colour each (0 green, 1 red, 2 blue, cycling) so a row put in the wrong
  // place shows; the framed image covers rows 2..8 and columns 1..2 of a 4 x 11 screen.
  struct gif_case { const char* name; int interlaced, framed, transparent; } cases[] = {
      {"plain", 0, 0, -1}, {"interlaced", 1, 0, -1}, {"framed", 0, 1, -1},
      {"interlaced framed", 1, 1, -1}, {"transparent red", 0, 0, 1}};
  // Same order as the palette set below, so a row's index gives both the stored colour and the
  // expected one.
  const uint32_t colour_of[3] = {GREEN, RED, BLUE};
  for (const auto& c : cases) {
    gif_picture p;
    p.screen_width = 4;
    p.screen_height = 11;
    p.colours = {GREEN, RED, BLUE};
    p.interlaced = c.interlaced;
    p.transparent = c.transparent;
    // Columns 1 and 2, rows 2 to 8; the rest of the screen is covered by no image data and is
    // expected to be white.
    if (c.framed) p.left = 1, p.top = 2, p.width = 2, p.height = 7;
    // The indices cover the frame, not the screen: 2 x 7 = 14 entries when framed, otherwise 4 x
    // 11 = 44.
    int w = c.framed ? 2 : 4, h = c.framed ? 7 : 11;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) p.indices.push_back(static_cast<uint8_t>(y % 3));
    memory_file file{make_gif(p)};
    decode_result r;
    decode(file, r);
    ASSERT_EQ(r.status, 1) << c.name;
    ASSERT_EQ(r.image.width, 4);
    ASSERT_EQ(r.image.height, 11);
    for (int y = 0; y < 11; y++)
      for (int x = 0; x < 4; x++) {
        int inside = !c.framed || (x >= 1 && x < 3 && y >= 2 && y < 9);
        // Colours cycle from the top of the frame, so screen row 3 of a framed picture is frame
        // row 1, red. Above the frame this is negative, which is why inside is tested before it is
        // used as an index.
        int row = c.framed ? y - 2 : y;
        uint32_t want = inside ? colour_of[row % 3] : WHITE;
        // A transparent value of -1 matches nothing, since row % 3 is 0 to 2 inside the picture.
        // With 1, rows 1, 4, 7 and 10 turn from red to white.
        if (inside && row % 3 == c.transparent) want = WHITE;
        EXPECT_EQ(r.at(x, y), want) << c.name << " at " << x << "," << y;
      }
  }
}

TEST(ImageModule, JpegDecodes) {
  memory_file file{std::vector<uint8_t>(std::begin(JPEG_RED_BLUE), std::end(JPEG_RED_BLUE))};
  decode_result r;
  decode(file, r);
  ASSERT_EQ(r.status, 1);
  ASSERT_EQ(r.image.width, 16);
  ASSERT_EQ(r.image.height, 8);
  // Lossy: each half is its colour within a few steps.
  auto near = [](uint32_t got, uint32_t want) {
    // Compares the three colour bytes one at a time, as int so that a difference may be negative.
    // A low byte of 247 still passes for RED's 255, 246 does not; the top byte must be exactly 0.
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 8) return false;
    return (got >> 24) == 0;
  };
  for (int y = 0; y < 8; y++) {
    // Columns 2 and 13 lie well away from the edge between the halves at column 8, where lossy
    // coding may blend the two colours.
    EXPECT_TRUE(near(r.at(2, y), RED)) << std::hex << r.at(2, y);
    EXPECT_TRUE(near(r.at(13, y), BLUE)) << std::hex << r.at(13, y);
  }
}

TEST(ImageModule, FileComesThroughTheCallbackIn16384BytePieces) {
  // Noise does not compress, so the file spans several pieces.
  gif_picture p = halves(300, 200);
  // Gives the repeating index sequence 0, 3, 2, 1, so all four palette entries are used.
  for (size_t i = 0; i < p.indices.size(); i++) p.indices[i] = static_cast<uint8_t>(i * 7 % 4);
  memory_file whole{make_gif(p)};
  // Guards the premise of the test: above 49152 bytes, at least four requests are needed.
  ASSERT_GT(whole.data.size(), 3 * 16384u);
  decode_result r;
  decode(whole, r);
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(whole.at, whole.data.size());
  // Rounds up: 50000 bytes need (50000 + 16383) / 16384 = 4 requests. More are allowed, because
  // the decoder may ask once again to learn that the file has ended.
  ASSERT_GE(whole.asked.size(), (whole.data.size() + 16383) / 16384);
  for (uint32_t asked : whole.asked) EXPECT_EQ(asked, 16384u);
  // A callback that hands over less than asked for, down to one byte, gives the same picture.
  for (uint32_t piece : {1u, 1000u}) {
    // Takes its own copy of the data and starts at position 0, so the first decode having used up
    // whole does not matter.
    memory_file trickle{whole.data, piece};
    decode_result t;
    decode(trickle, t);
    ASSERT_EQ(t.status, 1) << piece;
    EXPECT_EQ(std::memcmp(t.image.pixels, r.image.pixels, 300 * 200 * 4), 0) << piece;
  }
}

TEST(ImageModule, PicturesLargerThan1240x1320ShrinkKeepingProportions) {
  // The tighter limit sets the scale for both sides. 2480 x 100 is halved by its width, 100 x 2640
  // by its height, and 2600 x 2600 stops at 1240 although 1320 rows would fit. 1241 x 1 must not
  // lose its single row to rounding, and 5 x 3 is not enlarged.
  struct size_case { int w, h, want_w, want_h; } cases[] = {
      {2480, 100, 1240, 50}, {100, 2640, 50, 1320}, {2600, 2600, 1240, 1240},
      {1240, 1320, 1240, 1320}, {1241, 1, 1240, 1}, {5, 3, 5, 3}};
  for (const auto& c : cases) {
    memory_file file{make_gif(halves(c.w, c.h))};
    decode_result r;
    decode(file, r);
    ASSERT_EQ(r.status, 1) << c.w << "x" << c.h;
    EXPECT_EQ(r.image.width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(r.image.height, c.want_h) << c.w << "x" << c.h;
    // The halves stay halves.
    EXPECT_EQ(r.at(0, r.image.height - 1), RED);
    EXPECT_EQ(r.at(r.image.width - 1, 0), BLUE);
  }
}

TEST(ImageModule, DamagedFilesFailWithoutAPicture) {
  // Offsets used below: the GIF header and screen descriptor take 13 bytes, with the width in
  // bytes 6 and 7, and the colour table here takes 384. The image descriptor thus starts at 397,
  // and the code size follows its 10 bytes, at 407.
  std::vector<uint8_t> gif = make_gif(halves(40, 30));
  std::vector<uint8_t> jpeg(std::begin(JPEG_RED_BLUE), std::end(JPEG_RED_BLUE));
  // Both helpers take the vector by value, so each case damages its own copy and gif and jpeg stay
  // whole for the next one.
  auto cut = [](std::vector<uint8_t> v, size_t n) { v.resize(n); return v; };
  auto poke = [](std::vector<uint8_t> v, size_t at, uint8_t value) { v[at] = value; return v; };
  struct damaged { const char* name; std::vector<uint8_t> data; } cases[] = {
      {"empty", {}},
      {"not a picture", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"gif header only", cut(gif, 6)},
      {"gif cut before the colour table ends", cut(gif, 100)},
      {"gif cut in the image data", cut(gif, gif.size() / 2)},
      {"gif without its image", cut(gif, 13 + 384)},
      {"gif of width 0", poke(poke(gif, 6, 0), 7, 0)},
      {"gif with a code size of 12", poke(gif, 13 + 384 + 10, 12)},
      {"jpeg cut in the scan", cut(jpeg, 286)},
      {"jpeg cut in the header", cut(jpeg, 60)},
      {"jpeg with a broken frame header", poke(jpeg, 160, 0xFF)},
      {"jpeg of height 0", poke(poke(jpeg, 164, 0), 165, 0)},
  };
  for (const auto& c : cases) {
    memory_file file{c.data};
    decode_result r;
    decode(file, r);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.image.pixels, nullptr) << c.name;
    EXPECT_EQ(r.image.width, 0) << c.name;
    EXPECT_EQ(r.image.height, 0) << c.name;
  }
}

TEST(ImageModule, MalformedRequestsAreRefused) {
  decompress_image_indirect entry = decoder();
  ASSERT_NE(entry, nullptr);
  uint8_t buffer[16];
  // The sizes start out nonzero and the pointer null; a refused request must not hand back pixels.
  decoded_image out{7, 7, nullptr};
  // Filled by position, so the values must follow the order of the structure's members. The user
  // field says there is no file, which makes the unchanged copy no_file a bad request by itself.
  image_decode_request base{sizeof base, buffer, sizeof buffer, 0, &out, nullptr, 32,
                            IMAGE_NO_FILE, nullptr, 100, 1240, 1320, read_memory, nullptr, -1};
  image_decode_request small = base, no_read = base, no_box = base, no_file = base;
  small.size = 20;
  no_read.read = nullptr;
  no_box.max_width = 0;
  for (image_decode_request* r : {&small, &no_read, &no_box, &no_file}) EXPECT_EQ(entry(r), 0);
  EXPECT_EQ(entry(nullptr), 0);
  EXPECT_EQ(out.pixels, nullptr);
}

// ---- The connection manager --------------------------------------------------------------

struct connection_manager {
  connmgr_establish_sync establish = nullptr;
  connmgr_connection_status status = nullptr;
  // Loads the module and looks up both entries by name; the tests check the pointers before
  // calling through them.
  connection_manager() {
    module_handle m = load_library("cellcore.dll");
    establish = reinterpret_cast<connmgr_establish_sync>(get_proc_address(m, "ConnMgrEstablishConnectionSync"));
    status = reinterpret_cast<connmgr_connection_status>(get_proc_address(m, "ConnMgrConnectionStatus"));
  }
};

connmgr_connection_info internet_request() {
  connmgr_connection_info info{};
  info.size = sizeof info;
  info.params = CONNMGR_PARAM_GUIDDESTNET;
  info.priority = CONNMGR_PRIORITY_USERINTERACTIVE;
  return info;
}

// Both entries answer "no path" at once, leave the handle alone and report failure.
void expect_no_network_manager(const connection_manager& cm) {
  connmgr_connection_info info = internet_request();
  void* handle = nullptr;
  // A preset value that is not the expected answer shows that the call really wrote its status. It
  // is set again before the second call for the same reason.
  uint32_t status = 0xEE;
  EXPECT_LT(cm.establish(&info, &handle, 60000, &status), 0);
  EXPECT_EQ(status, CONNMGR_STATUS_NOPATHTODESTINATION);
  EXPECT_EQ(handle, nullptr);
  // Any non-null address serves as a handle here, since no connection was ever made to supply one.
  int marker = 0;
  status = 0xEE;
  EXPECT_LT(cm.status(&marker, &status), 0);
  EXPECT_EQ(status, CONNMGR_STATUS_NOPATHTODESTINATION);
}

TEST(ConnectionManagerModule, NoSystemBusMeansNoPath) {
  connection_manager cm;
  ASSERT_NE(cm.establish, nullptr) << "libcellcore.so beside the test program";
  ASSERT_NE(cm.status, nullptr);
  // Names a socket that does not exist. The setting outlives this test, and the other connection
  // test puts its own address in place before calling.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvin-test-bus", 1);
  expect_no_network_manager(cm);
  // A request of the wrong size, or without out-parameters, is refused before any bus.
  connmgr_connection_info info = internet_request();
  info.size = 60;
  void* handle = nullptr;
  uint32_t status = 0;
  EXPECT_LT(cm.establish(&info, &handle, 60000, &status), 0);
  EXPECT_LT(cm.establish(nullptr, &handle, 60000, &status), 0);
  EXPECT_LT(cm.status(nullptr, &status), 0);
  EXPECT_LT(cm.status(&handle, nullptr), 0);
}

TEST(ConnectionManagerModule, BusWithoutNetworkManagerMeansNoPath) {
  connection_manager cm;
  ASSERT_NE(cm.establish, nullptr);
  // A bus of our own, with nobody owning NetworkManager's name on it.
  FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
  if (!daemon) GTEST_SKIP() << "no dbus-daemon";
  char address[512] = {}, pid_text[32] = {};
  // The address line is read before the process id line.
  int got = std::fgets(address, sizeof address, daemon) && std::fgets(pid_text, sizeof pid_text, daemon);
  pclose(daemon);
  // popen succeeds as soon as a shell starts, so a machine without dbus-daemon usually ends up
  // here, with nothing to read.
  if (!got) GTEST_SKIP() << "dbus-daemon did not start";
  // fgets keeps the newline, which is no part of the address.
  address[std::strcspn(address, "\n")] = 0;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address, 1);
  expect_no_network_manager(cm);
  // The forked daemon is no child of this process, so it is stopped by its printed id. The checks
  // above are non-fatal, so this line is reached even when they fail.
  kill(static_cast<pid_t>(std::atoi(pid_text)), SIGTERM);
}

}  // namespace
