// Resource numbers of the program's dialogs, menus, pictures and their controls, for the
// shell code that opens them and the tests that drive them.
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

// Control ids. Some ids serve different controls in different dialogs, as in the templates.
enum : int {
  ID_CLEAR_HISTORY = 1242,  // connect dialog; "Browse" on the page "Other"
  ID_SERVER = 1255,
  ID_USER_NAME = 1002,
  ID_PASSWORD = 1003,
  ID_AUTO_CONNECT = 1249,   // connect dialog; "Show wait icon..." on the page "Other"
  ID_AUTO_RECONNECT = 1251, // connect dialog; "Send mouse move events" on the page "Other"
  ID_PICTURE_PATH = 1253,
  ID_SERVER_KEYBOARD = 1244,
  ID_ZOOM_BAR = 1265,
  ID_RECEIVED_KB = 1261,
  ID_SENT_KB = 1262,
  ID_KEY_LENGTH = 1263,     // about dialog: the key length of the last session
};
