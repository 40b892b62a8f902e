// SPDX-License-Identifier: Apache-2.0
// The records exchanged with the run-time modules: the image decompression module
// ("Imgdecmp.dll", entry "DecompressImageIndirect") and the connection manager module
// ("cellcore.dll", entries "ConnMgrEstablishConnectionSync" and "ConnMgrConnectionStatus").
// Shared by the modules and their callers; plain C layouts, so either side may be built
// on its own. Entry points are called on the UI thread.
#pragma once

#include <cstdint>

// ---- Image decompression ---------------------------------------------------------------

// The decoded picture: width x height pixels, rows top-down, 32-bit values whose bytes are
// R, G, B, 0 in memory (the desktop image's format). pixels comes from malloc in the module
// and belongs to the caller, who releases it with free. All 0 when nothing was decoded.
struct decoded_image {
  int32_t width;
  int32_t height;
  uint32_t* pixels;
};

// Fills buffer with up to max_bytes of file data; returns the count, 0 at the end or when
// user is IMAGE_NO_FILE.
using image_read_callback = uint32_t (*)(uint8_t* buffer, uint32_t max_bytes, intptr_t user);
constexpr intptr_t IMAGE_NO_FILE = -1;

// One request, filled by the caller. The module pulls the file through read, buffer_size
// bytes at a time into buffer, and writes the picture to *bitmap_out, scaled by scale
// percent and then shrunk (keeping its proportions) to at most max_width x max_height.
struct image_decode_request {
  uint32_t size;             // sizeof(image_decode_request)
  uint8_t* buffer;           // the read buffer
  uint32_t buffer_size;      // 16384
  uint32_t bytes_in_buffer;  // 0 on entry
  decoded_image* bitmap_out;
  void* image_renderer_out;  // unused, null
  int32_t bit_depth;         // the screen's bits per pixel; pictures come out at 32
  intptr_t user;             // handed to read: the open file, or IMAGE_NO_FILE
  void* device_context;      // the window the picture is for (informational)
  int32_t scale;             // percent, 100
  int32_t max_width;         // 1240
  int32_t max_height;        // 1320
  image_read_callback read;
  void* progress;            // unused, null
  int32_t transparent_colour;  // -1: none (transparent pixels come out white)
};

// "DecompressImageIndirect": 1 when a picture came out, 0 when the data is not a GIF or
// JPEG, is damaged or cut short, or the request is malformed (*bitmap_out is then all 0).
using decompress_image_indirect = int32_t (*)(image_decode_request* request);

// ---- Connection manager ----------------------------------------------------------------

// The request handed to "ConnMgrEstablishConnectionSync": 64 bytes of 32-bit fields, all 0
// except size, params, priority and the destination.
struct connmgr_connection_info {
  uint32_t size;
  uint32_t params;    // CONNMGR_PARAM_GUIDDESTNET
  uint32_t flags;
  uint32_t priority;  // CONNMGR_PRIORITY_USERINTERACTIVE
  uint32_t exclusive;
  uint32_t disabled;
  uint8_t destination[16];  // the Internet destination network, as a GUID in memory order
  uint32_t window;
  uint32_t message;
  uint32_t lparam;
  uint32_t max_cost;
  uint32_t min_receive_bandwidth;
  uint32_t max_connection_latency;
};
static_assert(sizeof(connmgr_connection_info) == 64);

constexpr uint32_t CONNMGR_PARAM_GUIDDESTNET = 1;
constexpr uint32_t CONNMGR_PRIORITY_USERINTERACTIVE = 0x8000;

// Connection states reported through the status words.
enum : uint32_t {
  CONNMGR_STATUS_UNKNOWN = 0x00,
  CONNMGR_STATUS_CONNECTED = 0x10,
  CONNMGR_STATUS_DISCONNECTED = 0x20,
  CONNMGR_STATUS_CONNECTIONFAILED = 0x21,
  CONNMGR_STATUS_NOPATHTODESTINATION = 0x24,
  CONNMGR_STATUS_WAITINGCONNECTION = 0x40,
};
// Results: 0 success, negative failure.
constexpr int32_t CONNMGR_S_OK = 0;
constexpr int32_t CONNMGR_E_FAIL = static_cast<int32_t>(0x80004005u);

// The module's entry points. establish blocks up to timeout_ms and returns a negative value
// when no connection came up (no NetworkManager, no network, time-out); *status says why.
// status fills *status with the state of the connection behind handle.
using connmgr_establish_sync = int32_t (*)(const connmgr_connection_info* info, void** handle,
                                           uint32_t timeout_ms, uint32_t* status);
using connmgr_connection_status = int32_t (*)(void* handle, uint32_t* status);
