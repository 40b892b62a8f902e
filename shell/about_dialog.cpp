// SPDX-License-Identifier: Apache-2.0
// The about dialog (103): program name, version, the key length of the last session and
// the traffic counters in kilobytes.
#include <string>

#include "platform/dialog.h"
#include "res/resource_ids.h"
#include "rdp/session.h"
#include "shell/connect_dialog.h"
#include "shell/shell_state.h"

namespace {

struct key_length_name {
  int key_length;
  const char16_t* text;
};
// The key length as negotiated: 8 bytes for the 40-bit method, 16 for 128-bit.
constexpr key_length_name KEY_LENGTH_NAMES[] = {
    {8, u"Encryption: 40-bit RC4"},
    {16, u"Encryption: 128-bit RC4"},
};

const char16_t* key_length_text() {
  for (const key_length_name& k : KEY_LENGTH_NAMES)
    if (k.key_length == session_key_length()) return k.text;
  return u"Encryption: no session yet";
}

std::u16string kilobytes(uint64_t bytes) {
  std::string digits = std::to_string(bytes / 1024);
  return std::u16string(digits.begin(), digits.end());
}

lresult about_procedure(window_handle dialog, uint32_t message, wparam w, lparam) {
  if (message == WM_INITDIALOG) {
    centre_dialog(dialog);
    set_dialog_item_text(dialog, ID_RECEIVED_KB, kilobytes(session_bytes_received()));
    set_dialog_item_text(dialog, ID_SENT_KB, kilobytes(session_bytes_sent()));
    set_dialog_item_text(dialog, ID_KEY_LENGTH, key_length_text());
    return 1;
  }
  int id = static_cast<int>(w & 0xFFFF);
  if (message == WM_COMMAND && (id == IDOK || id == IDCANCEL)) {
    end_dialog(dialog, id);
    return 1;
  }
  return 0;
}

}  // namespace

void open_about_dialog() { dialog_box(DIALOG_ABOUT, shell_state.main_window, about_procedure, 0); }
