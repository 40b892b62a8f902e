// SPDX-License-Identifier: Apache-2.0
// The zoom dialog (146): a scroll bar over zoom_factor 20..30 with the factor as a number
// beside it, and whether the fitted view keeps the desktop's aspect ratio; both applied at
// once, so the desktop behind the dialog shows the change.
#include <string>

#include "gfx/view_state.h"
#include "platform/dialog.h"
#include "res/resource_ids.h"
#include "shell/connect_dialog.h"
#include "shell/shell_state.h"

namespace {

constexpr int FACTOR_MIN = 20;
constexpr int FACTOR_MAX = 30;
constexpr int FACTOR_STEP = 3;

// Position factor - 20 on the range 1..10: factor 20 sits below the range, at its low end.
void show_factor(window_handle dialog) {
  scroll_info info;
  info.min = 1;
  info.max = 10;
  info.page = 1;
  info.pos = view_state.zoom_factor - FACTOR_MIN;
  set_scroll_info(dialog, ID_ZOOM_BAR, info);
  std::string number = std::to_string(view_state.zoom_factor);
  set_dialog_item_text(dialog, ID_ZOOM_VALUE, std::u16string(number.begin(), number.end()));
}

int clamp_factor(int factor) {
  return factor < FACTOR_MIN ? FACTOR_MIN : factor > FACTOR_MAX ? FACTOR_MAX : factor;
}

// 1 when the scroll code changed the factor.
int apply_scroll(window_handle dialog, int code) {
  int& factor = view_state.zoom_factor;
  if (code == SB_LINEUP || code == SB_PAGEUP) factor = clamp_factor(factor - FACTOR_STEP);
  else if (code == SB_LINEDOWN || code == SB_PAGEDOWN) factor = clamp_factor(factor + FACTOR_STEP);
  else if (code == SB_THUMBTRACK)
    factor = clamp_factor(get_scroll_info(dialog, ID_ZOOM_BAR).track_pos + FACTOR_MIN);
  else return 0;
  return 1;
}

lresult zoom_procedure(window_handle dialog, uint32_t message, wparam w, lparam) {
  if (message == WM_INITDIALOG) {
    centre_dialog(dialog);
    show_factor(dialog);
    check_dialog_button(dialog, ID_FIT_ASPECT, view_state.fit_aspect != 0);
    return 1;
  }
  if (message == WM_HSCROLL || message == WM_VSCROLL) {
    if (!apply_scroll(dialog, static_cast<int>(w & 0xFFFF))) return 0;
    show_factor(dialog);
    invalidate_view();
    return 1;
  }
  int id = static_cast<int>(w & 0xFFFF);
  if (message == WM_COMMAND && id == ID_FIT_ASPECT &&
      static_cast<int>((w >> 16) & 0xFFFF) == BN_CLICKED) {
    view_state.fit_aspect = !view_state.fit_aspect;
    check_dialog_button(dialog, ID_FIT_ASPECT, view_state.fit_aspect);
    invalidate_view();
    return 1;
  }
  if (message == WM_COMMAND && (id == IDOK || id == IDCANCEL)) {
    end_dialog(dialog, id);  // no undo: the factor stays as last set
    return 1;
  }
  return 0;
}

}  // namespace

void open_zoom_dialog() { dialog_box(DIALOG_ZOOM, shell_state.main_window, zoom_procedure, 0); }
