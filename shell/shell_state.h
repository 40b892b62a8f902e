// SPDX-License-Identifier: Apache-2.0
// The UI thread's window handles and request flags. Commands, dialogs and the session
// driver only set flags here; the main window's 200 ms timer carries them out.
#pragma once

#include "platform/platform.h"

struct menu_record;
using menu_handle = menu_record*;

// Typing the stored password into the server's logon screen: armed when a connection is
// requested, due once the server has saved a screen area, idle again once typed.
enum password_typing_state : int {
  PASSWORD_TYPING_IDLE = 0,
  PASSWORD_TYPING_ARMED = 1,
  PASSWORD_TYPING_DUE = 2,
};

struct shell_state_record {
  window_handle main_window = nullptr;
  window_handle client_window = nullptr;
  window_handle menu_bar = nullptr;
  menu_handle key_menu = nullptr;
  int modal_open = 0;
  int connect_requested = 0;
  int connect_check_due = 0;
  int disconnect_requested = 0;
  int user_disconnected = 0;
  int wait_cursor_on = 0;
  int wait_cursor_ticks = 0;
  password_typing_state password_typing = PASSWORD_TYPING_IDLE;
  int save_on_exit = 1;
  int right_click_next = 0;
  int pan_mode = 0;
};

extern shell_state_record shell_state;  // the window's modes and modal state, one per run
