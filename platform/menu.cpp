// SPDX-License-Identifier: Apache-2.0
// Popup menus: items with flags and check marks; tracking shows them through the backend
// and posts the chosen item to the owner as WM_COMMAND.
#include "platform/dialog_model.h"

// A menu is a heap record owned by the caller, who frees it with destroy_menu or, as the menu bar
// does, holds it in a unique_ptr. Choices from tracking and from the menu bar both go through
// menu_user_choice, which posts nothing unless the id belongs to a selectable item.
menu_handle create_popup_menu() { return new menu_record; }

void append_menu(menu_handle menu, uint32_t flags, uintptr_t id, const char16_t* text) {
  if (!menu) return;
  menu_item_model item;
  item.flags = flags;
  item.id = flags & MF_SEPARATOR ? 0 : id;
  if (!(flags & MF_SEPARATOR) && text) item.text = text;
  menu->items.push_back(std::move(item));
}

void destroy_menu(menu_handle menu) { delete menu; }

void check_menu_item(menu_handle menu, uintptr_t id, uint32_t flags) {
  if (!menu) return;
  for (menu_item_model& item : menu->items) {
    if (item.id != id || (item.flags & MF_SEPARATOR)) continue;
    // Takes only the MF_CHECKED bit from flags, so the item's other flags survive; items sharing
    // the id all change.
    item.flags = (item.flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  }
}

int menu_item_count(menu_handle menu) { return menu ? static_cast<int>(menu->items.size()) : 0; }

void menu_user_choice(menu_handle menu, uintptr_t id, window_handle owner) {
  if (!menu || id == 0) return;
  for (const menu_item_model& item : menu->items)
    if (item.id == id && !(item.flags & (MF_SEPARATOR | MF_POPUP))) {
      // The full id is matched but only its low 16 bits are sent: 0x10005 arrives as 5.
      post_message(owner, WM_COMMAND, id & 0xFFFF, 0);
      return;
    }
}

void track_popup_menu(menu_handle menu, int x, int y, window_handle owner) {
  const dialog_backend* b = current_dialog_backend();
  if (!menu || !b->track_popup) return;
  menu_user_choice(menu, b->track_popup(menu, x, y, owner), owner);
}
