// SPDX-License-Identifier: Apache-2.0
// The program's resources as static data: dialog templates, menus, the menu bar, icons and
// the menu bar's image strip. The shell's start-up hands them to the platform with
// set_resource_templates(program_resources()); tests that open dialogs do the same.
#pragma once

#include <span>

#include "platform/dialog.h"

resource_templates program_resources();
// Image strip 133 of the menu bar buttons, or null for another id.
const image_strip* find_image_strip(int id);

// Each file's part of program_resources.
std::span<const dialog_template> dialog_resources();
std::span<const menu_template> menu_resources();
std::span<const menu_bar_template> menu_bar_resources();
std::span<const icon_template> icon_resources();
