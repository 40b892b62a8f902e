// SPDX-License-Identifier: Apache-2.0
// Resource numbers of the program's dialogs, menus, pictures and their controls, for the
// shell code that opens them, the templates in res/ and the tests that drive them.
#pragma once

enum : int {
  DIALOG_ABOUT = 103,
  DIALOG_CONNECT = 108,
  DIALOG_ZOOM = 146,
  DIALOG_OTHER = 1051,
  MENU_FILE = 102,      // menu resource and menu bar resource
  MENU_BAR_FILE_COMMAND = 119,
  IMAGE_STRIP_BUTTONS = 133,
  ICON_PROGRAM = 101,
};

// The items of the File menu (menu 102), which come back as WM_COMMAND.
enum : int {
  CMD_CONNECT = 40001,
  CMD_EXIT = 40002,
  CMD_ABOUT = 40003,
  CMD_PROPERTIES = 40012,
  CMD_RESET = 40111,
  CMD_HELP = 40113,
  CMD_DISCONNECT = 40163,
  CMD_ZOOM_FACTOR = 40164,
};

// Control ids. Some numbers serve different controls in different dialogs, as in the
// templates; each dialog's controls have their own names.
enum : int {
  // Connect dialog (108).
  ID_CLEAR_HISTORY = 1242,
  ID_SERVER = 1255,
  ID_USER_NAME = 1002,
  ID_PASSWORD = 1003,
  ID_AUTO_CONNECT = 1249,
  ID_AUTO_RECONNECT = 1251,
  // Page "Other" (1051).
  ID_BROWSE = 1242,
  ID_PICTURE_PATH = 1253,
  ID_SHOW_WAIT = 1249,
  ID_MOUSE_MOVE = 1251,
  ID_SERVER_KEYBOARD = 1244,
  // Zoom dialog (146).
  ID_ZOOM_BAR = 1265,
  ID_ZOOM_VALUE = 1266,  // the zoom dialog's factor as a number
  ID_FIT_ASPECT = 1267,  // the zoom dialog's "keep the aspect ratio when fitted"
  // About dialog (103).
  ID_RECEIVED_KB = 1261,
  ID_SENT_KB = 1262,
  ID_KEY_LENGTH = 1263,     // about dialog: the key length of the last session
};
