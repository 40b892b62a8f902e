// SPDX-License-Identifier: Apache-2.0
// The main window's commands as data: the menu bar buttons, the special-key popup, the
// key sequences it sends and the table from command id to action.
#include "shell/commands.h"

#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

#include "gfx/view_state.h"
#include "rdp/session.h"
#include "platform/dialog.h"
#include "rdp/input.h"
#include "res/resources.h"
#include "shell/connect_dialog.h"
#include "shell/full_screen.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/timer.h"

namespace {

// The tooltips name each button as the help page does, with what it is for.
constexpr tool_button bar_buttons[] = {
    {0, CMD_CONNECT_BUTTON, TBSTYLE_BUTTON, u"GO: connect"},
    {1, CMD_START_MENU, TBSTYLE_BUTTON, u"Windows flag: Start menu"},
    {2, CMD_LANDSCAPE, TBSTYLE_CHECK, u"Two frames: landscape"},
    {3, CMD_KEY_POPUP, TBSTYLE_BUTTON, u"Coloured dots: special keys"},
    {4, CMD_ZOOM_1, TBSTYLE_CHECK, u"Large page: one to one"},
    {5, CMD_ZOOM_2, TBSTYLE_CHECK, u"Medium page: scaled"},
    {6, CMD_ZOOM_3, TBSTYLE_CHECK, u"Small page: fitted"},
    {7, CMD_PAN, TBSTYLE_CHECK, u"Hand: pan mode"},
};
constexpr int IMAGE_STRIP_COUNT = 9;  // as announced; the strip holds eight

// The rows appear in the popup in this order. Each id needs a row in key_sequences or
// command_table; otherwise on_command finds nothing and the tap is silently consumed. Only
// CMD_RIGHT_CLICK takes the second way, since it sends no key.
constexpr menu_item_template key_menu_items[] = {
    {CMD_ALT_F4, u"ALT+F4"}, {CMD_RIGHT_CLICK, u"Mouse right click"},
    {40114, u"F1"},          {40115, u"F2"},
    {40116, u"F3"},          {40117, u"F4"},
    {40118, u"F5"},          {40119, u"F6"},
    {40120, u"F7"},          {40121, u"F8"},
    {40122, u"F9"},          {40123, u"F10"},
    {CMD_F11, u"F11"},       {CMD_F12, u"F12"},
    {CMD_INSERT, u"Insert"}, {CMD_ESC, u"Esc"},
    {CMD_ALT_TAB, u"ALT+TAB"}, {CMD_WINDOWS_KEY, u"Windows Key"},
    {CMD_CTRL_ALT_DEL, u"CTRL+ALT+DEL"},
};

// Scancode steps (PC set 1): a positive code is a press, a negative one its release.
struct key_sequence {
  int command;
  // Unused places are zero-filled and zero ends the sequence, so no real step may be 0.
  // Ctrl+Alt+Del fills all six; a longer chord needs a larger array.
  int steps[6];
};
// Modifiers are pressed first and released last, in reverse order, so that the server sees the
// main key inside the chord. Each press needs its release in the same row, or the key would stay
// down on the server.
constexpr key_sequence key_sequences[] = {
    {40114, {0x3B, -0x3B}}, {40115, {0x3C, -0x3C}}, {40116, {0x3D, -0x3D}},
    {40117, {0x3E, -0x3E}}, {40118, {0x3F, -0x3F}}, {40119, {0x40, -0x40}},
    {40120, {0x41, -0x41}}, {40121, {0x42, -0x42}}, {40122, {0x43, -0x43}},
    {40123, {0x44, -0x44}}, {CMD_F11, {0x57, -0x57}}, {CMD_F12, {0x58, -0x58}},
    {CMD_ESC, {0x01, -0x01}}, {CMD_INSERT, {0x52, -0x52}},
    {CMD_ALT_F4, {0x38, 0x3E, -0x3E, -0x38}},
    {CMD_CTRL_ALT_DEL, {0x38, 0x1D, 0x53, -0x53, -0x1D, -0x38}},
    {CMD_ALT_TAB, {0x38, 0x0F, -0x0F, -0x38}},
    // The Windows key goes to the server as Ctrl+Esc.
    {CMD_WINDOWS_KEY, {0x1D, 0x01, -0x01, -0x1D}},
};

// Plays one row in order: the sign gives the direction and the absolute value the scancode. For
// CMD_ALT_F4 that is 0x38 down, 0x3E down, 0x3E up, 0x38 up.
void send_keys(const key_sequence& k) {
  for (int step : k.steps) {
    if (step == 0) break;
    key_event(static_cast<uint8_t>(step > 0 ? step : -step), step > 0);
  }
}

void connect_or_warn(const char16_t* warning) {
  if (session_running()) {
    guarded_box(warning, u"Warning", MB_ICONWARNING);
    invalidate_view();
    return;
  }
  open_connect_dialog();
}

void cmd_connect_button(int) { connect_or_warn(u"Already an active session."); }
void cmd_connect(int) { connect_or_warn(u"Already a session."); }

// The shell's Start menu lives on its taskbar; a desktop has none, so there is nothing to open.
void cmd_start_menu(int) {}

// Reached by three ids: the button, CMD_LANDSCAPE_OTHER and the File menu item. The view's axes
// change places, so the scroll offsets do too: (40, 0) becomes (0, 40).
void cmd_landscape(int) {
  view_state.landscape = !view_state.landscape;
  std::swap(view_state.scroll_x, view_state.scroll_y);
  // Set explicitly because the command may have come from the menu, where no tap has changed the
  // button.
  tb_check_button(shell_state.menu_bar, CMD_LANDSCAPE, view_state.landscape);
  invalidate_view();
}

// The keys go to a server: without a session the tap says so rather than doing nothing.
void cmd_key_popup(int) {
  if (!session_running()) {
    guarded_box(u"Special keys can only be sent, if a session is active.", u"Warning",
                MB_ICONWARNING);
    invalidate_view();
    return;
  }
  if (!shell_state.key_menu) return;
  menu_bar_track_popup(shell_state.menu_bar, CMD_KEY_POPUP, shell_state.key_menu,
                       shell_state.main_window);
}

// The three zoom buttons are a radio group: a tap on the selected one checks it again.
void cmd_zoom(int id) {
  // CMD_ZOOM_1 to CMD_ZOOM_3 must stay consecutive, because the mode is computed from the id: 1333
  // - 1332 + 1 gives mode 2. The range in command_table and the loop in build_menu_bar rely on
  // this too.
  int mode = id - CMD_ZOOM_1 + 1;
  for (int m = 1; m <= 3; m++) tb_check_button(shell_state.menu_bar, CMD_ZOOM_1 + m - 1, m == mode);
  view_state.zoom_mode = mode;
  invalidate_view();
}

void cmd_pan(int) {
  shell_state.pan_mode = !shell_state.pan_mode;
  invalidate_view();
}

void cmd_exit(int) {
  session_disconnect();
  destroy_window(shell_state.main_window);
}

void cmd_about(int) { open_about_dialog(); }
void cmd_properties(int) { open_properties(); }

// Both questions must be answered with OK; a Cancel at the first skips the second. The boxes are
// called directly with modal_open held across the whole run, since guarded_box would clear the
// flag between them.
void cmd_reset(int) {
  constexpr uint32_t QUESTION = MB_ICONWARNING | MB_OKCANCEL;
  window_handle owner = shell_state.main_window;
  shell_state.modal_open = 1;
  if (message_box(owner, u"Do you really want to reset the configuration", u"Warning", QUESTION) ==
          IDOK &&
      message_box(owner, u"Are you sure!", u"Warning", QUESTION) == IDOK) {
    reset_settings();
    message_box(owner, u"Program will exit to complete the reset", u"Information",
                MB_ICONINFORMATION);
    // Must be set before the window is destroyed, so that the exit does not save settings over the
    // reset.
    shell_state.save_on_exit = 0;
    destroy_window(shell_state.main_window);
  }
  shell_state.modal_open = 0;
}

void cmd_help(int) { on_help(nullptr, WM_HELP, 0, 0); }

void cmd_right_click(int) { shell_state.right_click_next = 1; }

// No check that a session exists: the timer's disconnect duty also clears an idle desktop.
void cmd_disconnect(int) {
  if (guarded_box(u"Do you really want to close the session.", u"Warning",
                  MB_ICONWARNING | MB_OKCANCEL) == IDOK) {
    invalidate_view();
    // Nothing is closed here: the request is left for the main timer, which is armed to carry it
    // out.
    shell_state.disconnect_requested = 1;
    arm_main_timer();
  }
  invalidate_view();
}

void cmd_zoom_factor(int) {
  if (!session_running()) {
    // Guarded like every other box: a command arriving meanwhile must not act.
    guarded_box(u"Zoom factor can only be adjusted, if a session is active.", u"Warning",
                MB_ICONWARNING);
    invalidate_view();
    return;
  }
  if (view_state.zoom_mode != 2) {
    tb_check_button(shell_state.menu_bar, CMD_ZOOM_2, 1);
    tb_check_button(shell_state.menu_bar, CMD_ZOOM_1, 0);
    tb_check_button(shell_state.menu_bar, CMD_ZOOM_3, 0);
  }
  view_state.zoom_mode = 2;
  view_state.scroll_x = 0;
  view_state.scroll_y = 0;
  invalidate_view();
  open_zoom_dialog();
}

void cmd_full_screen(int) { full_screen_toggle(); }

struct command_entry {
  // Both ends are inclusive. Single commands repeat their id; the zoom buttons share one row, and
  // cmd_zoom tells them apart by the id passed to it.
  int first, last;  // an id range
  void (*action)(int id);
};
constexpr command_entry command_table[] = {
    {CMD_CONNECT_BUTTON, CMD_CONNECT_BUTTON, cmd_connect_button},
    {CMD_CONNECT, CMD_CONNECT, cmd_connect},
    {CMD_START_MENU, CMD_START_MENU, cmd_start_menu},
    {CMD_LANDSCAPE, CMD_LANDSCAPE, cmd_landscape},
    {CMD_LANDSCAPE_OTHER, CMD_LANDSCAPE_OTHER, cmd_landscape},
    {CMD_LANDSCAPE_MENU, CMD_LANDSCAPE_MENU, cmd_landscape},
    {CMD_KEY_POPUP, CMD_KEY_POPUP, cmd_key_popup},
    {CMD_ZOOM_1, CMD_ZOOM_3, cmd_zoom},
    {CMD_PAN, CMD_PAN, cmd_pan},
    {CMD_EXIT, CMD_EXIT, cmd_exit},
    {CMD_ABOUT, CMD_ABOUT, cmd_about},
    {CMD_PROPERTIES, CMD_PROPERTIES, cmd_properties},
    {CMD_RESET, CMD_RESET, cmd_reset},
    {CMD_HELP, CMD_HELP, cmd_help},
    {CMD_RIGHT_CLICK, CMD_RIGHT_CLICK, cmd_right_click},
    {CMD_DISCONNECT, CMD_DISCONNECT, cmd_disconnect},
    {CMD_ZOOM_FACTOR, CMD_ZOOM_FACTOR, cmd_zoom_factor},
    {CMD_FULL_SCREEN, CMD_FULL_SCREEN, cmd_full_screen},
};

}  // namespace

// While the box is open, on_command declines commands because modal_open is set. The flag is
// cleared afterwards, not restored, so a caller that holds it itself must not use this.
int guarded_box(const char16_t* text, const char16_t* caption, uint32_t flags) {
  shell_state.modal_open = 1;
  int answer = message_box(shell_state.main_window, text, caption, flags);
  shell_state.modal_open = 0;
  return answer;
}

void build_menu_bar() {
  if (shell_state.menu_bar) {
    destroy_window(shell_state.menu_bar);
    // Cleared before the new bar is made, so nothing can use the destroyed handle meanwhile.
    shell_state.menu_bar = nullptr;
  }
  shell_state.menu_bar = create_menu_bar(shell_state.main_window, MENU_FILE);
  window_handle bar = shell_state.menu_bar;
  if (!bar) return;
  if (const image_strip* strip = find_image_strip(IMAGE_STRIP_BUTTONS))
    menu_bar_add_bitmap(bar, *strip, IMAGE_STRIP_COUNT);
  menu_bar_add_buttons(bar, bar_buttons, std::size(bar_buttons));
  // A new bar starts without check marks, so they are copied from view_state.
  for (int m = 1; m <= 3; m++)
    if (view_state.zoom_mode == m) tb_check_button(bar, CMD_ZOOM_1 + m - 1, 1);
  if (view_state.landscape) tb_check_button(bar, CMD_LANDSCAPE, 1);
}

void create_key_menu() {
  shell_state.key_menu = create_popup_menu();
  if (!shell_state.key_menu) return;
  for (const menu_item_template& item : key_menu_items)
    append_menu(shell_state.key_menu, MF_STRING, static_cast<uintptr_t>(item.id), item.text);
}

void destroy_key_menu() {
  if (shell_state.key_menu) destroy_menu(shell_state.key_menu);
  // Null makes a second call harmless and cmd_key_popup do nothing.
  shell_state.key_menu = nullptr;
}

lresult on_command(window_handle, uint32_t, wparam w, lparam) {
  if (shell_state.modal_open) return 1;
  // Only the low 16 bits are the id; the high half carries a notification code.
  int id = static_cast<int>(w & 0xFFFF);
  // Key sequences are searched first, so an id in both tables would never reach its action.
  for (const key_sequence& k : key_sequences)
    if (k.command == id) {
      send_keys(k);
      return 0;
    }
  for (const command_entry& c : command_table)
    if (id >= c.first && id <= c.last) {
      c.action(id);
      return 0;
    }
  return 0;
}

lresult on_init_menu_popup(window_handle, uint32_t, wparam, lparam) {
  int command = 0;
  uintptr_t data = 0;
  if (!shell_state.menu_bar || !tb_get_button(shell_state.menu_bar, 0, &command, &data) || !data)
    return 0;
  auto* file = reinterpret_cast<menu_handle>(data);
  check_menu_item(file, CMD_LANDSCAPE_MENU, view_state.landscape ? MF_CHECKED : MF_UNCHECKED);
  check_menu_item(file, CMD_FULL_SCREEN, full_screen_active() ? MF_CHECKED : MF_UNCHECKED);
  return 0;
}

lresult on_help(window_handle, uint32_t, wparam, lparam) {
  const char* viewer = std::getenv("ORVIN_HELP_VIEWER");
  std::string page = resource_path("ord.htm");
  // An ORVIN_HELP_VIEWER that is set but empty counts as unset.
  if (start_process(viewer && *viewer ? viewer : "xdg-open", page)) return 0;
  // Without a viewer the user can still open the page: say where it is.
  std::u16string text = u"No help viewer could be started. The help is the file " + utf8_to_wide(page);
  guarded_box(text.c_str(), u"Info", MB_ICONINFORMATION);
  return 0;
}
