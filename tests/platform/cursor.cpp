// SPDX-License-Identifier: Apache-2.0
// The cursor state and what the backend is told of it.
#include <gtest/gtest.h>

#include "platform/backend.h"
#include "platform/platform.h"

namespace {

int told = 0;
void count_change() { told++; }

// Each step's change of the state, and whether what is shown changed with it (hidden below
// a count of 0, else the wait cursor or the arrow): only those reach the backend.
TEST(cursor, the_backend_hears_only_of_changes_of_what_is_shown) {
  platform_backend counting = *headless_backend();
  counting.cursor_changed = count_change;
  platform_use_backend(&counting);
  platform_cursor = {};
  const struct {
    const char* step;
    void (*change)();
    int count, wait;
    bool told;
  } steps[] = {
      {"a server's pointer shape: shown again, still the arrow", [] { show_cursor(1); }, 1, 0, false},
      {"another", [] { show_cursor(1); }, 2, 0, false},
      {"the wait cursor", [] { set_wait_cursor(1); }, 2, 1, true},
      {"the wait cursor again", [] { set_wait_cursor(1); }, 2, 1, false},
      {"hidden three times: at -1, hidden", [] { show_cursor(0), show_cursor(0), show_cursor(0); }, -1, 1, true},
      {"the wait ends while hidden", [] { set_wait_cursor(0); }, -1, 0, false},
      {"shown at 0: the arrow", [] { show_cursor(1); }, 0, 0, true},
  };
  for (const auto& s : steps) {
    told = 0;
    s.change();
    EXPECT_EQ(platform_cursor.show_count, s.count) << s.step;
    EXPECT_EQ(platform_cursor.wait, s.wait) << s.step;
    EXPECT_EQ(told, s.told ? 1 : 0) << s.step;
  }
  platform_use_backend(headless_backend());
}

}  // namespace
