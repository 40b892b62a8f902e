// SPDX-License-Identifier: Apache-2.0
// Window classes and window records: creation with WM_CREATE inside the call, destruction
// with WM_DESTROY, lookup by class, and the table dispatch every window procedure uses.
#include <strings.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "platform/backend.h"

namespace {

// Records are kept until exit so a stale handle (a message posted to a window that has
// gone since) still points at a record that says it is dead.
std::deque<window_class_record> classes;
std::vector<std::unique_ptr<window_record>> windows;

const window_class_record* find_class(const char* name) {
  for (const window_class_record& c : classes)
    if (strcasecmp(c.name.c_str(), name) == 0) return &c;
  return nullptr;
}

constexpr int DEFAULT_WIDTH = 480;
constexpr int DEFAULT_HEIGHT = 640;

// The default size of a top-level window: 480 x 640, on a smaller screen cut to the screen
// (so the bar at the bottom stays on it), never below the minimum.
void default_size(int* width, int* height) {
  int screen_w = 0, screen_h = 0;
  *width = DEFAULT_WIDTH;
  *height = DEFAULT_HEIGHT;
  if (!screen_size(&screen_w, &screen_h)) return;
  *width = std::max(std::min(*width, screen_w), WINDOW_MIN_WIDTH);
  *height = std::max(std::min(*height, screen_h), WINDOW_MIN_HEIGHT);
}

}  // namespace

int register_class(const window_class& cls) {
  if (!cls.name || !cls.procedure || find_class(cls.name)) return 0;
  classes.push_back({cls.name, cls.style, cls.procedure});
  return 1;
}

int platform_window_alive(window_handle window) { return window && window->alive; }

window_handle create_window(const char* class_name, const char* title, window_handle parent,
                            int x, int y, int width, int height, int control_id) {
  const window_class_record* cls = class_name ? find_class(class_name) : nullptr;
  if (!cls || (parent && !parent->alive)) return nullptr;
  auto record = std::make_unique<window_record>();
  window_handle w = record.get();
  w->cls = cls;
  w->title = title ? title : "";
  w->parent = parent;
  w->x = x;
  w->y = y;
  if (width > 0) {
    w->width = width;
    w->height = height > 0 ? height : 0;
  } else if (!parent) {
    default_size(&w->width, &w->height);
  }
  w->control_id = control_id;
  windows.push_back(std::move(record));
  platform_backend* b = platform_current_backend();
  if (b->window_created && !b->window_created(w)) {
    w->alive = 0;
    return nullptr;
  }
  if (send_message(w, WM_CREATE, 0, 0) == -1) {
    destroy_window(w);
    return nullptr;
  }
  if (w->alive && !parent && b->window_shown) b->window_shown(w);
  // A new window is due for its first paint, as every shown window is.
  if (w->alive) invalidate_rect(w, nullptr, 1);
  return w->alive ? w : nullptr;
}

void destroy_window(window_handle window) {
  if (!platform_window_alive(window)) return;
  for (size_t i = 0; i < windows.size(); i++)  // WM_DESTROY handlers may create windows
    if (windows[i]->parent == window) destroy_window(windows[i].get());
  send_message(window, WM_DESTROY, 0, 0);
  window->alive = 0;
  window->update_pending = 0;
  platform_backend* b = platform_current_backend();
  if (b->window_destroyed) b->window_destroyed(window);
}

window_handle find_window(const char* class_name) {
  for (const auto& w : windows)
    if (w->alive && strcasecmp(w->cls->name.c_str(), class_name) == 0) return w.get();
  return nullptr;
}

int window_control_id(window_handle window) { return window ? window->control_id : 0; }

rect client_rect(window_handle window) {
  if (!window) return {0, 0, 0, 0};
  return {0, 0, window->width, window->height};
}

void set_window_position(window_handle window, int x, int y, int width, int height) {
  if (!platform_window_alive(window)) return;
  window->x = x;
  window->y = y;
  window->width = width > 0 ? width : 0;
  window->height = height > 0 ? height : 0;
  platform_backend* b = platform_current_backend();
  if (b->window_moved) b->window_moved(window);
  send_message(window, WM_SIZE, 0, window->width | (window->height << 16));
}

void show_window(window_handle window) {
  if (!platform_window_alive(window)) return;
  window->visible = 1;
  platform_backend* b = platform_current_backend();
  if (b->window_shown) b->window_shown(window);
}

void set_foreground_window(window_handle window) {
  if (!platform_window_alive(window)) return;
  platform_backend* b = platform_current_backend();
  if (b->window_to_front) b->window_to_front(window);
}

int screen_size(int* width, int* height) {
  platform_backend* b = platform_current_backend();
  *width = *height = 0;
  return b->screen_size ? b->screen_size(width, height) : 0;
}

void set_window_fullscreen(window_handle window) {
  if (!platform_window_alive(window) || window->parent) return;
  platform_backend* b = platform_current_backend();
  if (b->window_fullscreen) b->window_fullscreen(window);
}

lresult send_message(window_handle window, uint32_t message, wparam w, lparam l) {
  if (!platform_window_alive(window)) return 0;
  return window->cls->procedure(window, message, w, l);
}

lresult dispatch_table(const message_entry* table, size_t count, window_handle window,
                       uint32_t message, wparam w, lparam l) {
  for (size_t i = 0; i < count; i++) {
    if (table[i].message != message) continue;
    if (table[i].handler(window, message, w, l) == 0) return 0;
  }
  return default_window_procedure(window, message, w, l);
}

lresult default_window_procedure(window_handle window, uint32_t message, wparam, lparam) {
  // Closing a window destroys it; a paint that nobody drew still validates the window
  // (the core clears the update before WM_PAINT), everything else is ignored.
  if (message == WM_CLOSE) destroy_window(window);
  return 0;
}
