// SPDX-License-Identifier: Apache-2.0
// The whole program run headless: start-up builds both windows, the menu bar from the
// loaded settings and the key popup, applies a host from the command line, answers later
// starts through the single-instance name it was given (coming forward; not taking another
// server while its own attempt runs); "Reset configuration..." then ends it with nothing
// written back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "gfx/view_state.h"
#include "platform/dialog.h"
#include "platform/single_instance.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/main_window.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/single_instance.h"
#include "tests/support/program_resources.h"
#include "tests/support/quiet_listener.h"
#include "tests/support/probe_window.h"

namespace {

// A file that cannot be opened gives an empty string, so the checks for absent names also pass if
// the file is gone.
std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct seen_record {
  int main_alive = 0, client_is_child = 0, view_height = 0, main_height = 0;
  int zoom_1_checked = 0, zoom_3_checked = 0, landscape_checked = 0, key_items = 0;
  int check_due = 0, requested = 0;
  std::u16string host, history0, host_after_second_starts;
};
seen_record seen;

// Two later starts, as other processes would make them while the program runs.
struct second_starts_record {
  std::thread thread;
  std::atomic<int> done{0};
  int raise_confirmed = -1, other_server_confirmed = -1;
};
second_starts_record second_starts;

void make_second_starts() {
  second_starts.raise_confirmed = instance_hand_over({});
  second_starts.other_server_confirmed = instance_hand_over({"127.0.0.1:1", "bob"});
  second_starts.done = 1;
}

// The probe looks once, before the main window's first 200 ms tick, and lets the later
// starts ask; once they are through it resets.
lresult probe_timer(window_handle probe, uint32_t, wparam, lparam) {
  window_handle main = find_window("RD");
  if (second_starts.thread.joinable()) {
    if (!second_starts.done) return 0;
    kill_timer(probe, PROBE_TIMER_ID);
    second_starts.thread.join();
    seen.host_after_second_starts = settings.host;
    headless_set_message_box_answer(IDOK);
    post_message(main, WM_COMMAND, CMD_RESET, 0);
    return 0;
  }
  seen.main_alive = main == shell_state.main_window && main != nullptr;
  seen.client_is_child = find_window("ClientWnd") == shell_state.client_window;
  seen.view_height = view_state.view_height;
  seen.main_height = client_rect(main).bottom;
  seen.zoom_1_checked = tb_is_checked(shell_state.menu_bar, CMD_ZOOM_1);
  seen.zoom_3_checked = tb_is_checked(shell_state.menu_bar, CMD_ZOOM_3);
  seen.landscape_checked = tb_is_checked(shell_state.menu_bar, CMD_LANDSCAPE);
  seen.key_items = menu_item_count(shell_state.key_menu);
  seen.check_due = shell_state.connect_check_due;
  seen.requested = shell_state.connect_requested;
  seen.host = settings.host;
  seen.history0 = settings.history[0];
  second_starts.thread = std::thread(make_second_starts);
  return 0;
}

TEST(program, StartsUpInOrderAndEndsThroughResetWithoutSaving) {
  char dir[] = "/tmp/orvin-program-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/registry.reg";
  registry_set_file(file);
  platform_use_backend(headless_backend());
  view_state.zoom_mode = 1;
  view_state.landscape = 1;
  save_settings();
  view_state = {};
  // A server that takes the connection and says nothing: no failure box can take the answer
  // meant for the reset question, however late the attempt's events come.
  int port = 0, listener = quiet_listener(&port);
  ASSERT_GE(listener, 0);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::u16string host16(host.begin(), host.end());
  command_line.host = host;

  ASSERT_EQ(single_instance_claim(single_instance_name(), {}), 0) << "the name is ours";
  start_probe(probe_timer, 10);
  EXPECT_EQ(run_program(), 0);

  EXPECT_EQ(seen.main_alive, 1);
  EXPECT_EQ(seen.client_is_child, 1);
  EXPECT_EQ(seen.view_height, seen.main_height - 26);
  EXPECT_EQ(seen.zoom_1_checked, 1) << "check marks follow the loaded settings";
  EXPECT_EQ(seen.zoom_3_checked, 0);
  EXPECT_EQ(seen.landscape_checked, 1);
  EXPECT_EQ(seen.key_items, 19);
  EXPECT_EQ(seen.check_due, 0) << "the first tick runs at once, not after the timer's period";
  EXPECT_EQ(seen.requested, 0) << "the command line's connection was started by it";
  EXPECT_EQ(seen.host, host16);
  EXPECT_EQ(seen.history0, host16);
  EXPECT_EQ(second_starts.raise_confirmed, 1) << "the running copy came forward";
  EXPECT_EQ(second_starts.other_server_confirmed, 0) << "its own attempt was under way";
  EXPECT_EQ(seen.host_after_second_starts, host16);
  EXPECT_EQ(shell_state.save_on_exit, 0);
  EXPECT_EQ(shell_state.key_menu, nullptr);
  std::string left = file_text(file);
  for (const char* name : {"\"zoom\"", "\"landscape\"", "\"host\"", "\"hist0a\""})
    EXPECT_EQ(left.find(name), std::string::npos) << name << " in\n" << left;
  EXPECT_EQ(single_instance_claim(single_instance_name(), {}), 0) << "the name was given up";
  single_instance_release();
  close(listener);
  std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
