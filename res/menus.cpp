// Menu 102 (the "File" popup) and menu bar 102 (one drop-down button showing it).
#include "platform/dialog.h"
#include "res/resource_ids.h"

namespace {

constexpr menu_item_template file_items[] = {
    {40001, u"Connect to Windows PC..."},
    {40163, u"Disconnect..."},
    {40012, u"Properties..."},
    {40164, u"Zoom factor..."},
    {0, nullptr},
    {40111, u"Reset configuration..."},
    {40003, u"About"},
    {40113, u"Help"},
    {40002, u"Exit"},
    {0, nullptr},
};

constexpr menu_template menus[] = {
    {MENU_FILE, u"File", file_items, std::size(file_items)},
};

// No image (-2), enabled (state 4), drop-down and auto-size (style 24), label string 122,
// the menu resource's first popup.
constexpr menu_bar_button_template file_bar_buttons[] = {
    {-2, MENU_BAR_FILE_COMMAND, 4, 24, 122, u"File", 0},
};

constexpr menu_bar_template menu_bars[] = {
    {MENU_FILE, MENU_FILE, file_bar_buttons, std::size(file_bar_buttons)},
};

}  // namespace

const menu_template* find_menu_template(int id) {
  for (const menu_template& m : menus)
    if (m.id == id) return &m;
  return nullptr;
}

const menu_bar_template* find_menu_bar_template(int id) {
  for (const menu_bar_template& m : menu_bars)
    if (m.id == id) return &m;
  return nullptr;
}
