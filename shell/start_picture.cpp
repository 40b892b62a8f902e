// SPDX-License-Identifier: Apache-2.0
// The start picture: decoded once through the image decompression module when first
// shown, and stretched over the view whenever no session or attempt is in progress.
#include "shell/start_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "gfx/scale.h"
#include "gfx/view_state.h"
#include "rdp/session.h"
#include "shell/session_owner.h"
#include "shell/settings.h"
#include "shell/shell_state.h"

start_picture_record start_picture;

namespace {

constexpr uint32_t READ_BUFFER_SIZE = 16384;
constexpr int32_t MAX_PICTURE_WIDTH = 1240;
constexpr int32_t MAX_PICTURE_HEIGHT = 1320;
constexpr int PLACEHOLDER_SIZE = 20;
constexpr uint32_t WHITE = 0x00FFFFFF;
constexpr char16_t DEFAULT_PICTURE[] = u"start.gif";
constexpr size_t STARTIMAGE_LIMIT = 255;  // the stored value's characters

uint8_t read_buffer[READ_BUFFER_SIZE];

// Looked up once and kept; null when the module or its entry is missing.
decompress_image_indirect image_decoder() {
  static module_handle module = nullptr;
  static decompress_image_indirect entry = nullptr;
  if (!module) module = load_library("Imgdecmp.dll");
  if (!entry)
    entry = reinterpret_cast<decompress_image_indirect>(
        get_proc_address(module, "DecompressImageIndirect"));
  return entry;
}

uint32_t read_file(uint8_t* buffer, uint32_t max_bytes, intptr_t user) {
  if (user == IMAGE_NO_FILE) return 0;
  ssize_t n;
  do n = read(static_cast<int>(user), buffer, max_bytes);
  while (n < 0 && errno == EINTR);
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

// Only a regular file counts as opened (a directory opens on Linux but holds no picture).
// Opened without blocking, so a FIFO or a device cannot hold the UI thread in open or read.
int open_picture(const char16_t* path) {
  int fd = open(wide_to_utf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  return fd;
}

void fill_surface(surface& s, int width, int height, uint32_t colour) {
  s.width = width;
  s.height = height;
  s.pixels.assign(static_cast<size_t>(width) * height, colour);
}

// The stretched copy at the view's size; white when there is no picture to stretch.
void make_shown(int width, int height) {
  surface& shown = start_picture.shown;
  if (shown.width == width && shown.height == height && !shown.pixels.empty()) return;
  const surface& image = start_picture.image;
  fill_surface(shown, width, height, WHITE);
  if (image.width > 0 && image.height > 0)
    scale_box({&image, 0, 0, image.width, image.height}, shown.pixels.data(), width, height, width);
}

}  // namespace

int load_start_picture(window_handle window, const char16_t* path, decoded_image* out) {
  *out = {0, 0, nullptr};
  int fd = open_picture(path);
  if (fd < 0) return 0;
  image_decode_request request{};
  request.size = sizeof request;
  request.buffer = read_buffer;
  request.buffer_size = READ_BUFFER_SIZE;
  request.bitmap_out = out;
  request.bit_depth = 32;
  request.user = fd;
  request.device_context = window;
  request.scale = 100;
  request.max_width = MAX_PICTURE_WIDTH;
  request.max_height = MAX_PICTURE_HEIGHT;
  request.read = read_file;
  request.transparent_colour = -1;
  if (decompress_image_indirect decode = image_decoder()) decode(&request);
  close(fd);
  return 1;
}

namespace {

// The default "start.gif" names the file in the program's directory.
std::u16string picture_path() {
  std::u16string path = settings.startimage;
  if (path == DEFAULT_PICTURE) {
    path = utf8_to_wide(resource_path(wide_to_utf8(DEFAULT_PICTURE).c_str()));
    // A path too long for the stored value is used for this run only.
    if (path.size() <= STARTIMAGE_LIMIT) settings.startimage = path;
  }
  return path;
}

void use_stand_in() {
  fill_surface(start_picture.image, PLACEHOLDER_SIZE, PLACEHOLDER_SIZE, WHITE);
  settings.startimage = DEFAULT_PICTURE;
  start_picture.decoded = 1;
}

// A first paint that does not show the picture settles the setting as the preparation
// would, without decoding: that waits until the picture is first shown.
void note_start_picture() {
  start_picture.prepared = 1;
  int fd = open_picture(picture_path().c_str());
  if (fd < 0) use_stand_in();
  else close(fd);
}

}  // namespace

void prepare_start_picture(window_handle window) {
  start_picture.prepared = 1;
  std::u16string path = picture_path();
  decoded_image picture{};
  if (!load_start_picture(window, path.c_str(), &picture)) return use_stand_in();
  surface& image = start_picture.image;
  image.width = picture.pixels ? picture.width : 0;
  image.height = picture.pixels ? picture.height : 0;
  image.pixels.assign(picture.pixels, picture.pixels + static_cast<size_t>(image.width) * image.height);
  std::free(picture.pixels);
  start_picture.decoded = 1;
}

// A reconnect backing off keeps the desktop and its status lines. With auto connect on,
// they also wait for the first session; once a connection has ended and no new attempt
// is due, the picture comes back.
int start_picture_due() {
  int attempt_due = shell_state.connect_check_due &&
                    (settings.auto_connect || shell_state.connect_requested);
  int session_ended = session_ends.ended && !attempt_due;
  return !session_running() && !session_connecting() && !session_ends.due_ms &&
         (shell_state.user_disconnected || !settings.auto_connect || session_ended);
}

int start_picture_paint(window_handle window, const rect& update) {
  int due = start_picture_due();
  if (!start_picture.prepared && !due) note_start_picture();
  if (!due) return 0;
  if (!start_picture.decoded) prepare_start_picture(window);
  int width = view_state.view_width, height = view_state.view_height;
  if (width <= 0 || height <= 0) return 1;
  make_shown(width, height);
  int left = update.left < 0 ? 0 : update.left, top = update.top < 0 ? 0 : update.top;
  int right = update.right > width ? width : update.right;
  int bottom = update.bottom > height ? height : update.bottom;
  if (right > left && bottom > top)
    paint_pixels(window, left, top, right - left, bottom - top,
                 start_picture.shown.row(top) + left, width);
  return 1;
}
