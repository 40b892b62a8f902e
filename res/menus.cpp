// SPDX-License-Identifier: Apache-2.0
// Menu 102 (the "File" popup) and menu bar 102 (one drop-down button showing it).
#include "res/resources.h"
#include "res/resource_ids.h"

namespace {

constexpr menu_item_template file_items[] = {
    {CMD_CONNECT, u"Connect to Windows PC..."},
    {CMD_DISCONNECT, u"Disconnect..."},
    {CMD_PROPERTIES, u"Properties..."},
    {CMD_ZOOM_FACTOR, u"Zoom factor..."},
    {0, nullptr},
    {CMD_RESET, u"Reset configuration..."},
    {CMD_ABOUT, u"About"},
    {CMD_HELP, u"Help"},
    {CMD_EXIT, u"Exit"},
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

std::span<const menu_template> menu_resources() { return menus; }

std::span<const menu_bar_template> menu_bar_resources() { return menu_bars; }
