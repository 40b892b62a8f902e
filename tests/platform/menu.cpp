// SPDX-License-Identifier: Apache-2.0
// The menu bar (File drop-down of menu 102, image buttons with check states) and popup
// menus, whose choices come back to the owner as WM_COMMAND; the button pictures.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dialog.h"
#include "platform/dialog_model.h"
#include "res/resource_ids.h"
#include "tests/support/program_resources.h"

namespace {

// Shared by the menu tests: owner_procedure appends to it and nothing empties it between tests. A
// test therefore clears it after building its window and before the actions it wants to check.
std::vector<std::pair<uint32_t, wparam>> received;

// Keeps just the two messages the tests compare. WM_USER is the end marker that pump posts, and
// quitting on it makes run_message_loop return.
lresult owner_procedure(window_handle, uint32_t m, wparam w, lparam) {
  if (m == WM_COMMAND || m == WM_INITMENUPOPUP) received.push_back({m, w});
  if (m == WM_USER) post_quit_message(0);
  return 0;
}

window_handle make_owner() {
  // Runs again for each test that needs an owner. The result is ignored because registering an
  // existing name is refused and the first registration stays in use.
  register_class({"MenuOwner", 0, owner_procedure});
  return create_window("MenuOwner", "", nullptr, 0, 0, 480, 640, 0);
}

// Delivers what is posted so far.
void pump(window_handle owner) {
  // The marker queues behind whatever was posted before it, so those messages are dispatched
  // before the loop quits.
  post_message(owner, WM_USER, 0, 0);
  run_message_loop();
}

// The File button already holds index 0 of the bar, so these eight land at 1 to 8: command 1337 is
// entry 7 here and button 8 there.
constexpr tool_button buttons[] = {
    {0, 1328, TBSTYLE_BUTTON}, {1, 1329, TBSTYLE_BUTTON}, {2, 1330, TBSTYLE_CHECK},
    {3, 1331, TBSTYLE_BUTTON}, {4, 1332, TBSTYLE_CHECK},  {5, 1333, TBSTYLE_CHECK},
    {6, 1334, TBSTYLE_CHECK},  {7, 1337, TBSTYLE_CHECK},
};

}  // namespace

TEST(MenuBar, FileButtonCarriesMenu102InOrder) {
  window_handle owner = make_owner();
  window_handle bar = create_menu_bar(owner, MENU_FILE);
  ASSERT_NE(bar, nullptr);
  // The owner is 640 high, so the bar sits flush with its bottom edge.
  EXPECT_EQ(window_rect(bar).top, 640 - MENU_BAR_HEIGHT);
  int command = 0;
  uintptr_t data = 0;
  ASSERT_EQ(tb_get_button(bar, 0, &command, &data), 1);
  EXPECT_EQ(command, 119);
  // The File button's data is the handle of its drop-down menu carried as an integer.
  auto* file = reinterpret_cast<menu_handle>(data);
  ASSERT_NE(file, nullptr);
  // An id of 0 marks a separator. There are two, one in the middle and one closing the menu.
  const std::pair<uintptr_t, std::u16string> expected[] = {
      {40001, u"Connect to Windows PC..."}, {40163, u"Disconnect..."},
      {40012, u"Properties..."},            {40164, u"Zoom factor..."},
      {0, u""},                             {40111, u"Reset configuration..."},
      {40003, u"About"},                    {40113, u"Help"},
      {40002, u"Exit"},                     {0, u""},
  };
  // Asserted, not just expected: the loop indexes file->items by the expected count, and a shorter
  // menu would be read past its end.
  ASSERT_EQ(menu_item_count(file), static_cast<int>(std::size(expected)));
  for (size_t i = 0; i < std::size(expected); i++) {
    EXPECT_EQ(file->items[i].id, expected[i].first) << i;
    EXPECT_EQ(file->items[i].text, expected[i].second) << i;
    EXPECT_EQ((file->items[i].flags & MF_SEPARATOR) != 0, expected[i].first == 0) << i;
  }
  EXPECT_EQ(find_menu_bar_template(9), nullptr);
  EXPECT_EQ(create_menu_bar(owner, 9), nullptr);
  destroy_window(bar);
  EXPECT_EQ(tb_get_button(bar, 0, &command, &data), 0);  // a destroyed bar has no buttons
  destroy_window(owner);
}

TEST(MenuBar, CheckStatesAndTaps) {
  window_handle owner = make_owner();
  window_handle bar = create_menu_bar(owner, MENU_FILE);
  ASSERT_NE(bar, nullptr);
  const image_strip* strip = find_image_strip(IMAGE_STRIP_BUTTONS);
  ASSERT_NE(strip, nullptr);
  menu_bar_add_bitmap(bar, *strip, 9);
  menu_bar_add_buttons(bar, buttons, std::size(buttons));
  int command = 0;
  // Starts at 1 so that the 0 read back below shows tb_get_button wrote it.
  uintptr_t data = 1;
  ASSERT_EQ(tb_get_button(bar, 8, &command, &data), 1);
  EXPECT_EQ(command, 1337);
  EXPECT_EQ(data, 0u);
  // The valid indices are 0 to 8, so 9 and -1 are the nearest ones outside on each side.
  EXPECT_EQ(tb_get_button(bar, 9, &command, &data), 0);
  EXPECT_EQ(tb_get_button(bar, -1, &command, &data), 0);

  tb_check_button(bar, 1333, 1);
  EXPECT_EQ(tb_is_checked(bar, 1333), 1);
  EXPECT_EQ(tb_is_checked(bar, 1332), 0);
  tb_check_button(bar, 1333, 0);
  EXPECT_EQ(tb_is_checked(bar, 1333), 0);

  received.clear();
  menu_bar_tap(bar, 1337);  // a check button toggles itself before the command
  EXPECT_EQ(tb_is_checked(bar, 1337), 1);
  menu_bar_tap(bar, 1328);  // a push button keeps no state
  EXPECT_EQ(tb_is_checked(bar, 1328), 0);
  menu_bar_tap(bar, 40003);  // "About" from the File drop-down
  menu_bar_tap(bar, 4242);   // neither a button nor an item: nothing
  // The second tap switches the check off again, yet it still sends a command, so 1337 appears
  // twice in the expected list.
  menu_bar_tap(bar, 1337);
  EXPECT_EQ(tb_is_checked(bar, 1337), 0);
  pump(owner);
  // Reads the File button again because its menu handle is the wparam expected with
  // WM_INITMENUPOPUP.
  tb_get_button(bar, 0, &command, &data);
  // WM_INITMENUPOPUP stands first although "About" was the third tap: the commands of 1337 and
  // 1328 were still waiting in the queue for pump. The tap on 4242 leaves no entry.
  const std::vector<std::pair<uint32_t, wparam>> expected = {
      {WM_INITMENUPOPUP, data}, {WM_COMMAND, 1337}, {WM_COMMAND, 1328},
      {WM_COMMAND, 40003},      {WM_COMMAND, 1337}};
  EXPECT_EQ(received, expected);  // the drop-down's WM_INITMENUPOPUP is sent at once
  destroy_window(owner);  // the bar goes with its window
  EXPECT_EQ(tb_get_button(bar, 0, &command, &data), 0);
  EXPECT_EQ(tb_is_checked(bar, 1332), 0);
}

TEST(PopupMenu, ChoiceComesBackAsCommand) {
  window_handle owner = make_owner();
  menu_handle menu = create_popup_menu();
  append_menu(menu, MF_STRING, 40165, u"ALT+F4");
  append_menu(menu, MF_STRING, 40148, u"Mouse right click");
  append_menu(menu, MF_SEPARATOR, 0, nullptr);
  append_menu(menu, MF_STRING, 40114, u"F1");
  EXPECT_EQ(menu_item_count(menu), 4);
  check_menu_item(menu, 40148, MF_CHECKED);
  EXPECT_TRUE(menu->items[1].flags & MF_CHECKED);
  check_menu_item(menu, 40148, MF_UNCHECKED);
  EXPECT_FALSE(menu->items[1].flags & MF_CHECKED);

  received.clear();
  struct row {
    uintptr_t choice;
    int posts;
  };
  // Two of the four choices give a command, 40114 and 40165, in the order they were made. 0 stands
  // for a menu closed without a choice.
  for (row r : {row{40114, 1}, row{0, 0}, row{40999, 0}, row{40165, 1}}) {
    headless_set_popup_choice(r.choice);  // 40999 is not an item of this menu
    track_popup_menu(menu, 10, 10, owner);
  }
  // Puts the script back to no choice, so that 40165 cannot answer a popup opened by a later test.
  headless_set_popup_choice(0);
  pump(owner);
  const std::vector<std::pair<uint32_t, wparam>> expected = {{WM_COMMAND, 40114},
                                                             {WM_COMMAND, 40165}};
  EXPECT_EQ(received, expected);
  destroy_menu(menu);
  destroy_window(owner);
}

TEST(Pictures, StripAndIcon) {
  const image_strip* strip = find_image_strip(IMAGE_STRIP_BUTTONS);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->width, 128);
  EXPECT_EQ(strip->height, 16);
  struct row {
    int x, y;
    uint32_t colour;  // 0x00BBGGRR
  };
  // x is written as the left edge of a 16-pixel picture plus a column within it. The yellow pane
  // at 16 + 12, 12 is column 12 of the second picture, pixel 12 * 128 + 28 = 1564 of the strip.
  constexpr row rows[] = {
      {0, 0, 0x00FF00FF},            // corner of the GO circle: transparent
      {8, 3, 0x00008000},            // inside the circle: green
      {2, 5, 0x00FFFFFF},            // the G
      {16 + 3, 3, 0x000000FF},       // flag: red pane
      {16 + 12, 12, 0x0000FFFF},     // flag: yellow pane
      {48 + 1, 1, 0x000000FF},       // keys: the first dot is red
      {112 + 6, 0, 0x00000000},      // the hand's outline
  };
  for (const row& r : rows)
    EXPECT_EQ(strip->pixels[r.y * strip->width + r.x], r.colour) << r.x << "," << r.y;
  const image_strip* icon = find_icon(ICON_PROGRAM);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->width, 32);
  EXPECT_EQ(icon->height, 32);
  // Numbers are looked up per kind of resource: 102 belongs to a menu, and find_icon does not find
  // it.
  EXPECT_EQ(find_icon(102), nullptr);
  EXPECT_EQ(find_image_strip(134), nullptr);
}
