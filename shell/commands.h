// SPDX-License-Identifier: Apache-2.0
// The main window's commands: the menu bar with the "File" drop-down and eight image
// buttons, the special-key popup, and the one WM_COMMAND handler that carries them out.
// UI thread only.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "res/resource_ids.h"

// Popup and button command ids; the File menu's items are in res/resource_ids.h.
enum : int {
  CMD_CONNECT_BUTTON = 1328,
  CMD_START_MENU = 1329,
  CMD_LANDSCAPE = 1330,
  CMD_KEY_POPUP = 1331,
  CMD_ZOOM_1 = 1332,
  CMD_ZOOM_2 = 1333,
  CMD_ZOOM_3 = 1334,
  CMD_PAN = 1337,
  CMD_LANDSCAPE_OTHER = 1338,
  CMD_F1 = 40114,
  CMD_F11 = 40124,
  CMD_F12 = 40125,
  CMD_ESC = 40139,
  CMD_INSERT = 40143,
  CMD_RIGHT_CLICK = 40148,
  CMD_LANDSCAPE_MENU = 40158,
  CMD_ALT_F4 = 40165,
  CMD_CTRL_ALT_DEL = 40168,
  CMD_ALT_TAB = 40169,
  CMD_WINDOWS_KEY = 40170,
};

// Main window creation: (re)builds the menu bar into shell_state.menu_bar (null when it
// cannot be made; the commands still work) with check marks from view_state.
void build_menu_bar();
// Start-up: creates shell_state.key_menu with its 19 items; exit: destroys it.
void create_key_menu();
void destroy_key_menu();

// WM_COMMAND of the main window. Dropped (non-zero, default processing) while
// shell_state.modal_open is set; otherwise 0, also for ids without a command.
lresult on_command(window_handle window, uint32_t message, wparam w, lparam l);
// WM_INITMENUPOPUP: the File popup's item 40158 (when it has one) mirrors landscape. 0.
lresult on_init_menu_popup(window_handle window, uint32_t message, wparam w, lparam l);
// WM_HELP and the command "Help": starts the help viewer on the program's "ord.htm" without
// waiting (ORVIN_HELP_VIEWER names the viewer, else xdg-open); when none can be started, an
// "Info" box names the page's path. 0.
lresult on_help(window_handle window, uint32_t message, wparam w, lparam l);

// A warning/information box owned by the main window with modal_open set around it.
// Returns the box's answer (IDOK or IDCANCEL).
int guarded_box(const char16_t* text, const char16_t* caption, uint32_t flags);
