// SPDX-License-Identifier: Apache-2.0
// The menu bar: the drop-down buttons of a menu bar resource ("File", with its popup as the
// button's data word) followed by image buttons. Check buttons keep their state here; the
// backend shows the bar and reports taps through menu_bar_user_tap.
#include <deque>
#include <memory>

#include "platform/dialog_model.h"

namespace {

// Has the backend bring its widgets in line with the model. Without a native record, as under the
// headless backend, the model change alone is enough.
void bar_changed(menu_bar_model* bar) {
  const dialog_backend* b = current_dialog_backend();
  if (bar->native && b->menu_bar_changed) b->menu_bar_changed(bar);
}

// A destroyed bar keeps its record (stale handles) but no popup.
void retire(menu_bar_model* bar) {
  // With native null, bar_changed and menu_bar_track_popup no longer call the backend for this
  // bar.
  bar->native = nullptr;
  bar->file_menu.reset();
  // The drop-down's data word is the raw address of the popup freed above, so it is zeroed in the
  // same step and tb_get_button can't hand out a dangling handle.
  for (bar_button_model& button : bar->buttons) button.data = 0;
}

lresult bar_window_procedure(window_handle window, uint32_t message, wparam, lparam) {
  menu_bar_model* bar = menu_bar_of(window);
  if (bar && message == WM_DESTROY) {
    const dialog_backend* b = current_dialog_backend();
    // Must come before retire: the backend finds its widgets through bar->native, which retire
    // clears. If the owner died first, menu_bar_of has already retired the bar and this call is
    // skipped.
    if (bar->native && b->menu_bar_destroyed) b->menu_bar_destroyed(bar);
    retire(bar);
  }
  return 0;
}

// The address of this record also marks a window as a menu bar: menu_bar_of compares cls with it
// before trusting user_data.
const window_class_record bar_class{"#menu_bar", 0, bar_window_procedure};

// Kept until exit so a stale handle stays a dead window.
std::deque<std::unique_ptr<menu_bar_model>> bars;

std::unique_ptr<menu_record> popup_of(const menu_template& tpl) {
  std::unique_ptr<menu_record> menu(create_popup_menu());
  for (size_t i = 0; i < tpl.item_count; i++) {
    const menu_item_template& item = tpl.items[i];
    // A template item with id 0 becomes a separator, and append_menu then ignores its text.
    append_menu(menu.get(), item.id ? MF_STRING : MF_SEPARATOR, item.id, item.text);
  }
  return menu;
}

// Returns the first button with the command, or null for a dead bar. The pointer goes into
// bar->buttons, so adding buttons can invalidate it; use it at once.
bar_button_model* button_by_command(window_handle window, int command) {
  menu_bar_model* bar = menu_bar_of(window);
  if (!bar || !bar->record.alive) return nullptr;
  for (bar_button_model& button : bar->buttons)
    if (button.command == command) return &button;
  return nullptr;
}

}  // namespace

// Null for a window of another class. A bar whose owner has died is retired here on first lookup
// but still returned, so callers have to check record.alive themselves.
menu_bar_model* menu_bar_of(window_handle window) {
  if (!window || window->cls != &bar_class) return nullptr;
  auto* bar = reinterpret_cast<menu_bar_model*>(window->user_data);
  // The bar lives in its owner's window and goes with it.
  if (bar->record.alive && !platform_window_alive(bar->owner)) {
    bar->record.alive = 0;
    retire(bar);  // the owner's widgets took the bar's along
  }
  return bar;
}

window_handle create_menu_bar(window_handle main_window, int menu_bar_id) {
  const menu_bar_template* tpl = find_menu_bar_template(menu_bar_id);
  const menu_template* menu = tpl ? find_menu_template(tpl->menu_id) : nullptr;
  if (!tpl || !menu || !platform_window_alive(main_window)) return nullptr;
  bars.push_back(std::make_unique<menu_bar_model>());
  menu_bar_model* bar = bars.back().get();
  bar->owner = main_window;
  window_record& r = bar->record;
  r.cls = &bar_class;
  r.parent = main_window;
  // The bar sits on the owner's bottom edge: with a height of 26 in a window 320 high, y is 294.
  r.y = main_window->height - MENU_BAR_HEIGHT;
  r.width = main_window->width;
  r.height = MENU_BAR_HEIGHT;
  // The way back from the window handle to the model. The address stays valid because bars holds
  // each model by unique_ptr, even as the deque grows.
  r.user_data = reinterpret_cast<uintptr_t>(bar);
  bar->file_menu = popup_of(*menu);  // the resource has one popup: submenu 0
  for (size_t i = 0; i < tpl->button_count; i++) {
    const menu_bar_button_template& t = tpl->buttons[i];
    bar_button_model button;
    button.image = t.image;
    button.command = t.command;
    button.drop_down = 1;
    button.label = t.label ? t.label : u"";
    // Needs file_menu built already. A button naming any submenu other than 0 gets no popup.
    button.data = t.submenu == 0 ? reinterpret_cast<uintptr_t>(bar->file_menu.get()) : 0;
    bar->buttons.push_back(std::move(button));
  }
  const dialog_backend* b = current_dialog_backend();
  // A backend without menu_bar_created still gets a working bar, with native left null. If
  // creation fails, the model stays in bars, marked dead.
  if (b->menu_bar_created && !b->menu_bar_created(bar)) {
    r.alive = 0;
    return nullptr;
  }
  return &bar->record;
}

void menu_bar_add_bitmap(window_handle window, const image_strip& strip, int image_count) {
  menu_bar_model* bar = menu_bar_of(window);
  if (!bar || !bar->record.alive) return;
  bar->strip = strip;
  // Announced images beyond the strip's width have no pixels: they are not drawn.
  int present = strip.height > 0 ? strip.width / strip.height : 0;
  // Images are squares as wide as the strip is high: a strip of 100 by 16 holds 6 whole ones, so a
  // count of 8 becomes 6. A strip of height 0 gives none.
  bar->image_count = image_count < present ? image_count : present;
  bar_changed(bar);
}

void menu_bar_add_buttons(window_handle window, const tool_button* buttons, size_t count) {
  menu_bar_model* bar = menu_bar_of(window);
  if (!bar || !bar->record.alive || !buttons) return;
  for (size_t i = 0; i < count; i++) {
    bar_button_model button;
    button.image = buttons[i].image;
    button.command = buttons[i].command;
    button.style = buttons[i].style;
    button.tooltip = buttons[i].tooltip ? buttons[i].tooltip : u"";
    // New buttons go at the end so existing indexes hold; the FLTK backend creates widgets only
    // for indexes it hasn't seen and keeps the index as callback data.
    bar->buttons.push_back(button);
  }
  bar_changed(bar);
}

void tb_check_button(window_handle window, int command, int checked) {
  bar_button_model* button = button_by_command(window, command);
  if (!button) return;
  // Sets the state silently: unlike a user's tap, this sends the owner no WM_COMMAND.
  button->checked = checked ? 1 : 0;
  bar_changed(menu_bar_of(window));
}

int tb_is_checked(window_handle window, int command) {
  bar_button_model* button = button_by_command(window, command);
  return button ? button->checked : 0;
}

// The index counts the drop-down buttons too, since they come first. Either output pointer may be
// null, and both are left untouched when the result is 0.
int tb_get_button(window_handle window, int index, int* command, uintptr_t* data) {
  menu_bar_model* bar = menu_bar_of(window);
  if (!bar || !bar->record.alive || index < 0 || static_cast<size_t>(index) >= bar->buttons.size())
    return 0;
  if (command) *command = bar->buttons[index].command;
  if (data) *data = bar->buttons[index].data;
  return 1;
}

void menu_bar_user_tap(menu_bar_model* bar, size_t index) {
  if (!bar->record.alive || index >= bar->buttons.size()) return;
  bar_button_model& button = bar->buttons[index];
  if (button.drop_down) {
    // Opening the drop-down: the owner may set check marks first, as for any menu.
    send_message(bar->owner, WM_INITMENUPOPUP, button.data, 0);
    return;
  }
  if (button.style == TBSTYLE_CHECK) {
    // Toggled before the command is posted, so an owner calling tb_is_checked in its WM_COMMAND
    // handler sees the new state.
    button.checked = !button.checked;
    bar_changed(bar);
  }
  post_message(bar->owner, WM_COMMAND, static_cast<wparam>(button.command) & 0xFFFF, 0);
}

// Plays a tap by command instead of index. Buttons are searched before the popup's items, so a
// command found in both counts as the button.
void menu_bar_tap(window_handle window, int command) {
  menu_bar_model* bar = menu_bar_of(window);
  if (!bar || !bar->record.alive) return;
  for (size_t i = 0; i < bar->buttons.size(); i++)
    if (bar->buttons[i].command == command) return menu_bar_user_tap(bar, i);
  // Not a button: an item of the File drop-down, chosen after the drop-down opened.
  if (!bar->file_menu) return;
  for (const menu_item_model& item : bar->file_menu->items)
    if (item.id == static_cast<uintptr_t>(command) && command != 0) {
      send_message(bar->owner, WM_INITMENUPOPUP, reinterpret_cast<uintptr_t>(bar->file_menu.get()), 0);
      // Goes through the same lookup and post as a choice made in a shown menu. Command 0 never
      // gets here, as it would match the separators.
      menu_user_choice(bar->file_menu.get(), item.id, bar->owner);
      return;
    }
}

std::u16string tb_get_tooltip(window_handle window, int command) {
  bar_button_model* button = button_by_command(window, command);
  return button ? button->tooltip : std::u16string();
}

void menu_bar_track_popup(window_handle window, int command, menu_handle menu, window_handle owner) {
  menu_bar_model* bar = menu_bar_of(window);
  const dialog_backend* b = current_dialog_backend();
  if (!menu) return;
  // Only a bar with widgets can anchor the popup at its button. Otherwise, or when no button has
  // the command, the menu opens at the fixed position below.
  if (bar && bar->record.alive && bar->native && b->menu_bar_popup)
    for (size_t i = 0; i < bar->buttons.size(); i++)
      if (bar->buttons[i].command == command)
        return menu_user_choice(menu, b->menu_bar_popup(bar, i, menu), owner);
  track_popup_menu(menu, 10, 10, owner);
}
