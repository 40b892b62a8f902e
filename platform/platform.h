// SPDX-License-Identifier: Apache-2.0
// The platform layer: windows, messages, timers, message boxes, registry, text conversion,
// time, modules and processes, in place of the handheld device's own services. Everything
// above platform/ reaches the device through these declarations only.
//
// All calls are for the UI thread, except post_message, which any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

using wparam = uintptr_t;
using lparam = intptr_t;
using lresult = intptr_t;

struct window_record;
using window_handle = window_record*;

// Message numbers, with the values the window procedures expect.
enum : uint32_t {
  WM_NULL = 0,
  WM_CREATE = 1,
  WM_DESTROY = 2,
  WM_SIZE = 5,
  WM_SETFOCUS = 7,
  WM_KILLFOCUS = 8,
  WM_PAINT = 15,
  WM_CLOSE = 16,
  WM_QUIT = 18,
  WM_ERASEBKGND = 20,
  WM_HELP = 83,
  WM_NOTIFY = 78,
  WM_KEYDOWN = 256,
  WM_KEYUP = 257,
  WM_CHAR = 258,
  WM_INITDIALOG = 272,
  WM_COMMAND = 273,
  WM_TIMER = 275,
  WM_HSCROLL = 276,
  WM_VSCROLL = 277,
  WM_INITMENUPOPUP = 279,
  WM_MOUSEMOVE = 512,
  WM_LBUTTONDOWN = 513,
  WM_LBUTTONUP = 514,
  WM_LBUTTONDBLCLK = 515,
  WM_USER = 1024,
};

// Message box flags and answers.
enum : uint32_t {
  MB_OK = 0x0000,
  MB_OKCANCEL = 0x0001,
  MB_YESNO = 0x0004,
  MB_ICONWARNING = 0x0030,
  MB_ICONINFORMATION = 0x0040,
  MB_DEFBUTTON2 = 0x0100,  // the second button (No, Cancel) is the default
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Window class styles.
enum : uint32_t { CS_DBLCLKS = 0x0008 };

// Handler of one message; returns 0 when it handled the message, non-zero to let the
// table scan go on and, after the table, default processing.
using message_handler = lresult (*)(window_handle, uint32_t message, wparam, lparam);

struct message_entry {
  uint32_t message;
  message_handler handler;
};

// Window procedure: receives every message sent or posted to a window of the class.
using window_procedure = lresult (*)(window_handle, uint32_t message, wparam, lparam);

struct window_class {
  const char* name;          // "RD", "ClientWnd"
  uint32_t style;            // CS_DBLCLKS or 0
  window_procedure procedure;
};

struct rect {
  int left, top, right, bottom;  // right and bottom exclusive
};
int rect_empty(const rect& r);
// The smallest rectangle holding both; an empty one adds nothing.
rect rect_union(const rect& a, const rect& b);
// 1 when outer is not empty and r lies within it (r may be empty, e.g. a line of no width).
int rect_contains(const rect& outer, const rect& r);

// The dispatch rule of the tables: scan from the first entry, call each handler whose
// message matches; a 0 result ends the scan with 0, otherwise default_window_procedure.
lresult dispatch_table(const message_entry* table, size_t count, window_handle window,
                       uint32_t message, wparam w, lparam l);
lresult default_window_procedure(window_handle window, uint32_t message, wparam w, lparam l);

// 1 on success, 0 when the class exists already or cannot be registered.
int register_class(const window_class& cls);
// The smallest size a user can give a top-level window (the window manager keeps to it).
constexpr int WINDOW_MIN_WIDTH = 240;
constexpr int WINDOW_MIN_HEIGHT = 320;

// Creates a window; its WM_CREATE runs inside this call. A non-zero WM_CREATE result of -1
// destroys it again and returns null. A child window covers (x, y, width, height) of its
// parent's client area; a top-level one gets the default size when width is 0: 480 x 640,
// cut to a smaller screen, never below the minimum. A top-level window can be resized by
// the user; each new size arrives as WM_SIZE (l: width in the low 16 bits, height in the
// high 16 bits), as it does after set_window_position.
window_handle create_window(const char* class_name, const char* title, window_handle parent,
                            int x, int y, int width, int height, int control_id);
void destroy_window(window_handle window);  // sends WM_DESTROY, children first
window_handle find_window(const char* class_name);  // a window of this class, or null
int window_control_id(window_handle window);
rect client_rect(window_handle window);
void set_window_position(window_handle window, int x, int y, int width, int height);
void show_window(window_handle window);
void set_foreground_window(window_handle window);
// The screen's size in pixels; 0 when there is none (headless).
int screen_size(int* width, int* height);
// Shows a top-level window over the whole screen, without decorations (small devices).
void set_window_fullscreen(window_handle window);

// Posting is thread-safe and first in, first out. Sending calls the procedure at once.
int post_message(window_handle window, uint32_t message, wparam w, lparam l);
lresult send_message(window_handle window, uint32_t message, wparam w, lparam l);
void post_quit_message(int code);

// Timers post WM_TIMER with the timer id as wparam every period_ms, also while a modal
// box or dialog runs its own nested loop.
int set_timer(window_handle window, uintptr_t id, unsigned period_ms);
void kill_timer(window_handle window, uintptr_t id);
// 1 while the window's timer id is set (between set_timer and kill_timer).
int platform_timer_active(window_handle window, uintptr_t id);

// Invalidation collects an update rectangle per window; the next WM_PAINT reports it
// (see paint_begin). erase = 1 also sends WM_ERASEBKGND before the paint.
void invalidate_rect(window_handle window, const rect* area, int erase);  // null: whole window
// The window's pending update is painted at the next turn instead of at the frame's end,
// and that paint does not hold back the next one: for feedback a person waits on (the
// status lines of a connection), never for a stream of updates.
void expedite_update(window_handle window);
// The update the window's next paint draws; 0 (and an empty *out) when none is pending.
int get_update_rect(window_handle window, rect* out);
// Inside WM_PAINT: the rectangle to draw. paint_end validates it.
rect paint_begin(window_handle window);
void paint_end(window_handle window);
// Draws 32-bit pixels (bytes R, G, B, unused in memory) of a width x height block whose rows
// are stride_pixels apart, at (x, y) of the window's client area. Inside WM_PAINT only.
void paint_pixels(window_handle window, int x, int y, int width, int height,
                  const uint32_t* pixels, int stride_pixels);
// 1 when paint_pixels reaches a screen; 0 in the headless backend, where nothing needs to be
// made for a paint (what the program shows there is its desktop image, as a snapshot).
int paints_reach_screen();

// The message loop: returns the quit code. Nested loops (message boxes) dispatch timers
// and posted messages too.
int run_message_loop();

// The display went away under the program (its X server ended or closed the program's
// connection): nothing reaches the screen from then on, and message boxes print on
// standard error. handler (UI thread, once) ends the run; without one the loop quits with 1.
void platform_on_display_lost(void (*handler)());
int platform_display_is_lost();

// Modal message box; the headless backend prints "orvin-rd: CAPTION: TEXT" on standard
// error (each further line of the text after "orvin-rd: " too) and answers with the
// scripted reply (IDOK unless set). MB_YESNO answers IDYES or IDNO (a
// box closed without choosing, or a scripted reply other than IDYES, is IDNO).
int message_box(window_handle owner, const std::u16string& text, const std::u16string& caption,
                uint32_t flags);
void headless_set_message_box_answer(int answer);
// Headless: how long each box stays open, running the loop (default 0: one pass); the
// number of boxes shown and the last one as "CAPTION: TEXT".
void headless_set_message_box_duration(unsigned ms);
int headless_message_box_count();
const std::string& headless_last_message_box();

// Cursors: the wait cursor or none, visibility counter and position (client coordinates of
// the given window), the system beep.
void set_wait_cursor(int on);
int show_cursor(int show);  // returns the new display count
void set_cursor_position(window_handle window, int x, int y);
void message_beep();

// Registry: one key path under HKEY_LOCAL_MACHINE, kept in the registry text file. The file
// is read once, at the first open after it was chosen; values change in memory, and the
// file is written back whole, once, when a key with changes is flushed or closed.
using registry_key = struct registry_key_record*;
enum : uint32_t { REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };
constexpr uintptr_t HKEY_LOCAL_MACHINE = 0x80000002u;
// Default: $XDG_CONFIG_HOME/orvin-rd/registry.reg. Changes made so far go to the file they
// were read from; the next open reads the chosen file afresh.
void registry_set_file(const std::string& path);
const std::string& registry_file();
// 1 when the key exists (open) or exists afterwards (create); 0 otherwise.
int reg_open_key(const char16_t* path, registry_key* out);
int reg_create_key(const char16_t* path, registry_key* out);
// Writes the changes not yet in the file (atomically, the file mode 0600); 0 when the
// write failed (the changes stay pending). Closing a key does the same, ignoring errors.
// A file that was there but not read (not a regular file, over 1 MiB, unreadable) is never
// written over; a link is written through to its target.
int reg_flush_key(registry_key key);
// Why the chosen file was not read, or else why its last write failed, in words; empty
// when neither.
const std::string& registry_problem();
void reg_close_key(registry_key key);
// Query: *size is the buffer size in bytes on entry and the value's size on exit. Fails
// (returns 0) when the value is missing or larger than the buffer.
int reg_query_value(registry_key key, const char16_t* name, uint32_t* type, void* buffer,
                    uint32_t* size);
int reg_set_value(registry_key key, const char16_t* name, uint32_t type, const void* data,
                  uint32_t size);
int reg_delete_value(registry_key key, const char16_t* name);

// Password protection: AES-256-GCM under a device key kept beside the registry file.
// unprotect returns 0 (and an empty result) for anything it cannot open.
int protect_data(const std::string& plain, std::string* sealed);
int unprotect_data(const std::string& sealed, std::string* plain);
// The process holds a password from now on (its copies cannot all be found again): it
// writes no core dump and other processes of the user cannot attach to it or read its
// memory. Called once a password is loaded or typed; it is not undone.
void hold_secrets();

// Text conversion between UTF-16 and the ANSI code page (Windows-1252). A result that does
// not fit the output (terminator included) fails with 0; otherwise the count written,
// terminator included.
int wide_to_ansi(const char16_t* text, char* out, int out_size);
int ansi_to_wide(const char* text, char16_t* out, int out_count);
std::u16string utf8_to_wide(const std::string& text);
std::string wide_to_utf8(const std::u16string& text);
// The code point at text[*i] (*i < size), moving *i past it: a high surrogate followed by a
// low one is one code point; any other surrogate comes back as itself, for the caller to
// replace or skip.
char32_t next_code_point(std::u16string_view text, size_t* i);
// UTF-16LE bytes (a registry text as queried) up to the first terminator or the last whole
// unit of the size given; never reads past size.
std::u16string wide_from_bytes(const uint8_t* bytes, size_t size);

// System time as a file time: 100 ns intervals since 1601-01-01 UTC.
uint64_t system_time_as_file_time();
uint64_t unix_time_to_file_time(int64_t seconds, uint32_t nanoseconds);

// Modules: "Name.dll" is lib<name in lower case>.so in the program's directory, else in
// the module directory the build was configured with, relative to the program's (by
// default ../lib/orvin-rd/modules/ from bin/); "Imgdecmp.dll" -> libimgdecmp.so. Names
// with a '/' are refused (null).
using module_handle = void*;
module_handle load_library(const char* name);
void* get_proc_address(module_handle module, const char* symbol);
void free_library(module_handle module);
// The directory of the program file, ending with '/'.
const std::string& program_directory();
// Creates the missing directories above the last '/' of path (mode 0700), leaving existing
// ones as they are; 1 when that directory exists afterwards.
int make_parent_directories(const std::string& path);
// Opens path for writing from its start, as a file only its owner may read (mode 0600, an
// existing regular file made so and emptied); null when it cannot be (errno says why).
std::FILE* create_private_file(const std::string& path);
// The path of the program's resource file `name` ("ord.htm", "start.gif"): beside the
// program, else in the configured data directory (by default ../share/orvin-rd/ from
// bin/), else (neither has it) the one beside. Empty for a name with a '/'.
std::string resource_path(const char* name);
// Starts a program without waiting; its exit is reaped so no zombie stays. 1 on success.
int start_process(const std::string& program, const std::string& argument);

// Writes 32-bit pixels (bytes R, G, B, unused) as an RGB PNG file. 1 on success; 0 leaves
// no file behind.
int write_png(const char* path, const uint32_t* pixels, int width, int height, int stride_pixels);
// The same with the fourth byte as alpha (bytes R, G, B, A: an RGBA PNG file), for icons.
int write_png_with_alpha(const char* path, const uint32_t* pixels, int width, int height,
                         int stride_pixels);

// Backend selection. The program picks one at start; tests use the headless one.
struct platform_backend;
void platform_use_backend(platform_backend* backend);
platform_backend* headless_backend();
