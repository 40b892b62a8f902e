// SPDX-License-Identifier: Apache-2.0
// The client window: its paint, its size, and the stylus messages.
// Changed desktop rectangles become update rectangles of the window, and each paint draws
// only its update rectangle.
#include "shell/client_window.h"

#include <algorithm>

#include "gfx/landscape.h"
#include "gfx/presentation.h"
#include "gfx/surface.h"
#include "gfx/view_map.h"
#include "platform/dialog.h"
#include "rdp/input.h"
#include "rdp/pointer.h"
#include "rdp/session.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/start_picture.h"
#include "shell/timer.h"

surface_state client_surface_state = SURFACES_BEFORE_FIRST_PAINT;
int32_t pan_anchor_x = 0, pan_anchor_y = 0;

namespace {

constexpr lresult CONSUMED = 0, DECLINED = 1;

window_handle client_window = nullptr;  // known from the first paint on

// The desktop rectangles invalidated into the client window's pending update, as one
// bounding rectangle, with what they were mapped to and the view they were mapped under. The
// mapping keeps containment, so a change within them lands within what is still due: a stream
// of drawing orders is mapped only where it reaches beyond it.
struct desktop_due_record {
  rect area{0, 0, 0, 0};
  rect mapped{0, 0, 0, 0};
  view_state_record view;
};

desktop_due_record desktop_due;

// Set at activation until the desktop next changes.
int first_update_armed = 0;

// What was mapped counts only while it is still due under the same view.
int mapped_still_due() {
  rect update;
  return desktop_due.view == view_state && get_update_rect(client_window, &update) &&
         rect_contains(update, desktop_due.mapped);
}

void redraw_view() { apply_scroll_limits(); }

}  // namespace

void install_view_hooks() {
  owner_events.desktop_changed = invalidate_desktop_rect;
  owner_events.view_redraw = redraw_view;
  owner_events.pointer_moved = follow_server_pointer;
  session_events_wire();
}

// The server's first update after its demand active is painted at once, whatever frame an
// earlier paint started: a person waits on it (the login screen), and it never streams.
void expedite_first_update() { first_update_armed = 1; }

namespace {

void note_desktop_change(int left, int top, int right, int bottom) {
  rect changed{left, top, right, bottom}, r;
  int still_due = mapped_still_due();
  if (still_due && rect_contains(desktop_due.area, changed)) return;
  if (!desktop_rect_to_view(view_state, left, top, right, bottom, &r)) return;
  if (!still_due) desktop_due = {{0, 0, 0, 0}, {0, 0, 0, 0}, view_state};
  invalidate_rect(client_window, &r, 0);
  desktop_due.area = rect_union(desktop_due.area, changed);
  desktop_due.mapped = rect_union(desktop_due.mapped, r);
}

}  // namespace

void invalidate_desktop_rect(int left, int top, int right, int bottom) {
  if (!client_window) return;
  note_desktop_change(left, top, right, bottom);
  if (!first_update_armed) return;
  first_update_armed = 0;
  expedite_update(client_window);
}

void apply_scroll_limits() {
  clamp_scroll(view_state);
  if (client_window) invalidate_rect(client_window, nullptr, 1);
}

void client_window_layout(window_handle client, int width, int height) {
  view_state.view_width = std::max(width, 0);
  view_state.view_height = std::max(height - MENU_BAR_HEIGHT, 0);
  if (client) {
    set_window_position(client, 0, 0, width, height);
    invalidate_rect(client, nullptr, 1);
  }
  apply_scroll_limits();
}

void follow_server_pointer(int x, int y) {
  int cx, cy;
  if (desktop_to_client(x, y, &cx, &cy)) set_cursor_position(shell_state.client_window, cx, cy);
}

namespace {

void paint_block(window_handle window, const rect& u, view_block b) {
  paint_pixels(window, u.left, u.top, u.right - u.left, u.bottom - u.top, b.pixels, b.stride);
}

void paint_session(window_handle window, const rect& u) {
  // Before the logon the status text shows as written, upright and one-to-one.
  view_state_record shown = view_state;
  if (!session_logon_sent()) {
    shown.zoom_mode = ZOOM_ONE_TO_ONE;
    shown.landscape = 0;
  }
  paint_block(window, u, render_view(shown, u, settings.scale_filter));
}

void first_paint(window_handle window) {
  client_window = window;
  client_surface_state = SURFACES_READY;
  create_surfaces();  // the turned image is made when it is first shown
}

}  // namespace

lresult on_client_paint(window_handle window, uint32_t, wparam, lparam) {
  rect u = paint_begin(window);
  u.left = std::max(u.left, 0);
  u.top = std::max(u.top, 0);
  u.right = std::min(u.right, view_state.view_width);
  u.bottom = std::min(u.bottom, view_state.view_height);
  if (client_surface_state == SURFACES_BEFORE_FIRST_PAINT) first_paint(window);
  int empty = u.right <= u.left || u.bottom <= u.top;
  if (client_surface_state == SURFACES_READY &&
      !start_picture_paint(window, empty ? rect{0, 0, 0, 0} : u) && !empty &&
      paints_reach_screen()) {
    // Where neither the picture nor a session shows, the window is still drawn; nothing is
    // scaled for a paint that reaches no screen (headless).
    if (session_running() || session_connecting()) paint_session(window, u);
    else paint_block(window, u, black_block(u.right - u.left, u.bottom - u.top));
  }
  paint_end(window);
  return 0;
}

namespace {

// The point of a stylus message. The coordinates are signed: a drag captured beyond the
// window's left or top edge reports negative values; panning follows them, a mouse event
// is sent at the edge.
struct window_point {
  int x, y;
};

window_point point_of(lparam l) {
  return {static_cast<int16_t>(l & 0xFFFF), static_cast<int16_t>((l >> 16) & 0xFFFF)};
}

}  // namespace

desktop_point window_point_to_desktop(lparam l) {
  window_point p = point_of(l);
  view_point d = screen_to_desktop(p.x < 0 ? 0 : p.x, p.y < 0 ? 0 : p.y);
  return {static_cast<int>(d.x), static_cast<int>(d.y)};
}

lresult stylus_down_input(window_handle, uint32_t, wparam, lparam l) {
  if (shell_state.modal_open) return DECLINED;
  if (!session_running() || shell_state.right_click_next) return CONSUMED;
  if (shell_state.pan_mode) {
    window_point p = point_of(l);
    pan_anchor_x = p.x;
    pan_anchor_y = p.y;
    return CONSUMED;
  }
  // The pointer goes to the point first: a server's lists and menus act on the press where
  // the pointer is, and it may still be where the last tap left it.
  desktop_point at = window_point_to_desktop(l);
  mouse_event(at, MOUSE_MOVE);
  mouse_event(at, MOUSE_LEFT_PRESS);
  return CONSUMED;
}

lresult stylus_up_input(window_handle, uint32_t, wparam, lparam l) {
  if (!session_running() || shell_state.pan_mode) return CONSUMED;
  desktop_point at = window_point_to_desktop(l);
  if (shell_state.right_click_next) {
    shell_state.right_click_next = 0;
    mouse_event(at, MOUSE_MOVE);
    mouse_event(at, MOUSE_RIGHT_PRESS);
    mouse_event(at, MOUSE_RIGHT_RELEASE);
    return CONSUMED;
  }
  mouse_event(at, MOUSE_LEFT_RELEASE);
  return CONSUMED;
}

lresult stylus_move_input(window_handle, uint32_t, wparam, lparam l) {
  if (shell_state.modal_open) return DECLINED;
  if (!session_running() || shell_state.right_click_next) return CONSUMED;
  if (!shell_state.pan_mode) {
    desktop_point at = window_point_to_desktop(l);
    if (settings.mousemove) mouse_event(at, MOUSE_MOVE);
    return CONSUMED;
  }
  window_point p = point_of(l);
  view_state.scroll_x += pan_anchor_x - p.x;
  pan_anchor_x = p.x;
  view_state.scroll_y += pan_anchor_y - p.y;
  pan_anchor_y = p.y;
  apply_scroll_limits();
  return CONSUMED;
}

lresult double_tap_input(window_handle, uint32_t, wparam, lparam l) {
  if (!session_running() || shell_state.right_click_next) return CONSUMED;
  if (shell_state.modal_open) return DECLINED;
  if (shell_state.pan_mode) return CONSUMED;
  desktop_point at = window_point_to_desktop(l);
  if (settings.showwait && !shell_state.wait_cursor_on) {
    set_wait_cursor(1);
    shell_state.wait_cursor_on = 1;
    shell_state.wait_cursor_ticks = 8;
    arm_main_timer();
  } else {
    shell_state.wait_cursor_ticks = 0;
  }
  mouse_event(at, MOUSE_DOUBLE_CLICK);
  return CONSUMED;
}
