// SPDX-License-Identifier: Apache-2.0
// The program's resources in one record, as the platform takes them.
#include "res/resources.h"

resource_templates program_resources() {
  return {dialog_resources(), menu_resources(), menu_bar_resources(), icon_resources()};
}
