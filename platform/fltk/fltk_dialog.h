// SPDX-License-Identifier: Apache-2.0
// Dialogs, popup menus, the file chooser and the menu bar of the FLTK backend
// (fltk_dialog.cpp, fltk_menu_bar.cpp). UI thread only.
#pragma once

#include <FL/Fl_Menu_Item.H>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct dialog_backend;
struct menu_bar_model;
struct menu_record;
struct image_strip;
class Fl_RGB_Image;
class Fl_Window;
extern const dialog_backend fltk_dialogs;

// The menu bar: a 26-pixel child window at the bottom of the owner's window.
int fltk_menu_bar_created(menu_bar_model* bar);
// The popup above (or below, near the screen's top) image button `index`; the chosen id or 0.
uintptr_t fltk_menu_bar_popup(menu_bar_model* bar, size_t index, menu_record* menu);
void fltk_menu_bar_changed(menu_bar_model* bar);
void fltk_menu_bar_destroyed(menu_bar_model* bar);

// A popup menu's items as FLTK menu items (check marks; a separator as the divider under
// the item before it; the id as user data), ending with the terminator. The labels live
// in *labels, which must outlive the items.
std::vector<Fl_Menu_Item> fltk_menu_items(const menu_record* menu, std::vector<std::string>* labels);

// A w x h picture cut from a strip at (x, 0), magenta transparent, as an RGBA image whose
// pixels live in `storage` (FLTK keeps a pointer to them).
Fl_RGB_Image* fltk_strip_image(const image_strip& strip, int x, int w, int h,
                               std::basic_string<unsigned char>* storage);

// Gives a just shown window the keyboard focus once it is on the screen (a window manager
// would; without one the keys go to whatever window is under the pointer).
void fltk_take_keys(Fl_Window* window);
