// SPDX-License-Identifier: Apache-2.0
// The special-key commands as the server receives them: each popup item's scancode
// presses and releases, in order, during a running session.
#include <gtest/gtest.h>

#include <string>

#include "shell/commands.h"
#include "shell/shell_state.h"
#include "tests/support/input_session.h"

namespace {

// Sends menu commands through on_command as WM_COMMAND messages and compares the scancode events
// the server logged with the expected text. modal_open decides whether a command is sent at all,
// so it is cleared before the table runs, set for the last check and cleared again for later
// tests.
TEST(key_commands, EachItemSendsItsSequence) {
  ASSERT_TRUE(input_session_start());
  shell_state.modal_open = 0;
  // "+" is a press and "-" a release. Modifiers enclose the key and come up in reverse order:
  // 40168 presses 38, 1D, 53, then releases 53, 1D, 38.
  struct { int command; const char* events; } cases[] = {
      {40114, "+3B -3B"}, {40115, "+3C -3C"}, {40116, "+3D -3D"}, {40117, "+3E -3E"},
      {40118, "+3F -3F"}, {40119, "+40 -40"}, {40120, "+41 -41"}, {40121, "+42 -42"},
      {40122, "+43 -43"}, {40123, "+44 -44"}, {40124, "+57 -57"}, {40125, "+58 -58"},
      {40139, "+01 -01"}, {40143, "+52 -52"},
      {40165, "+38 +3E -3E -38"},
      {40168, "+38 +1D +53 -53 -1D -38"},
      {40169, "+38 +0F -0F -38"},
      {40170, "+1D +01 -01 -1D"},
  };
  for (auto c : cases) {
    EXPECT_EQ(input_session_events([&] {
                on_command(shell_state.main_window, WM_COMMAND, static_cast<wparam>(c.command), 0);
              }),
              c.events)
        << c.command;
  }
  shell_state.modal_open = 1;
  EXPECT_EQ(input_session_events([] {
              on_command(shell_state.main_window, WM_COMMAND, CMD_ALT_TAB, 0);
            }),
            "")
      << "dropped while a box is open";
  shell_state.modal_open = 0;
}

}  // namespace
