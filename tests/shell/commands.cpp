// SPDX-License-Identifier: Apache-2.0
// The main window's commands without a session: the menu bar's check states, the zoom
// radio group, landscape, pan, the guarded questions, reset, exit, help and the dialogs
// they open; and every command dropped while a box is open.
#include "shell/commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "gfx/view_state.h"
#include "rdp/session.h"
#include "platform/backend.h"
#include "platform/dialog.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "tests/support/program_resources.h"

namespace {

// Sends command ids straight to the handler and checks what it leaves in the globals view_state,
// shell_state and session_active, along with the boxes and dialogs the headless backend recorded.
// Boxes, popups and dialogs are answered from values set beforehand, so nothing waits for a user.
// Because that state is shared by the whole process, the fixture clears it and builds a new main
// window and menu bar before each test. A small window procedure passes commands on to the handler
// and counts destroyed windows, which is how the end of the program is observed.
int destroyed = 0;

// Counts the message and does nothing else, so closing the main window becomes a number to
// compare. SetUp zeroes the counter because TearDown destroys a window too.
lresult on_destroy(window_handle, uint32_t, wparam, lparam) {
  destroyed++;
  return 0;
}

// Commands that arrive as messages, such as the popup's posted choice, reach the same on_command
// that the tests call directly.
constexpr message_entry probe_table[] = {{WM_COMMAND, on_command}, {WM_DESTROY, on_destroy}};

lresult probe_procedure(window_handle w, uint32_t m, wparam wp, lparam lp) {
  return dispatch_table(probe_table, std::size(probe_table), w, m, wp, lp);
}

// Id of the last dialog opened, written by the script SetUp installs; 0 means none since it was
// last cleared.
int opened_dialog = 0;

struct commands : testing::Test {
  static void SetUpTestSuite() {
    // The backend is chosen before the window class is registered, and both happen once, since
    // each SetUp creates its window from that class.
    platform_use_backend(headless_backend());
    register_class({"ProbeMain", 0, probe_procedure});
  }
  void SetUp() override {
    // The globals are cleared before the window and bar are made: both handles live in
    // shell_state, and clearing it later would lose them.
    shell_state = {};
    view_state = {};
    settings = {};
    session_active = 0;
    destroyed = 0;
    opened_dialog = 0;
    headless_set_message_box_answer(IDOK);
    headless_set_popup_choice(0);
    headless_set_dialog_script([](window_handle, int id) { opened_dialog = id; });
    shell_state.main_window = create_window("ProbeMain", "Orvin RD", nullptr, 0, 0, 480, 640, 0);
    // Mode and orientation must be set before build_menu_bar, which takes the initial check marks
    // from them.
    view_state.zoom_mode = 2;
    view_state.landscape = 1;
    build_menu_bar();
    ASSERT_NE(shell_state.menu_bar, nullptr);
  }
  void TearDown() override {
    headless_set_dialog_script(nullptr);
    destroy_window(shell_state.main_window);
  }
  // Calls the handler without going through the message queue, so its direct effects are complete
  // on return; only what it posts has to be delivered separately.
  static void command(int id) { on_command(shell_state.main_window, WM_COMMAND, static_cast<wparam>(id), 0); }
  static int checked(int id) { return tb_is_checked(shell_state.menu_bar, id); }
};

TEST_F(commands, BarStartsWithTheLoadedViewAndTheFileButtonFirst) {
  EXPECT_EQ(checked(CMD_ZOOM_1), 0);
  EXPECT_EQ(checked(CMD_ZOOM_2), 1);
  EXPECT_EQ(checked(CMD_ZOOM_3), 0);
  EXPECT_EQ(checked(CMD_LANDSCAPE), 1);
  EXPECT_EQ(checked(CMD_PAN), 0);
  int id = 0;
  uintptr_t data = 0;
  ASSERT_TRUE(tb_get_button(shell_state.menu_bar, 0, &id, &data));
  EXPECT_NE(data, 0u) << "the File popup";
  // The File popup is at index 0, so these start at 1. The ids run from 1328 to 1334 and then jump
  // to 1337 at index 8, so an id cannot be worked out from its position.
  struct { int index, command; } buttons[] = {{1, 1328}, {2, 1329}, {3, 1330}, {4, 1331},
                                              {5, 1332}, {6, 1333}, {7, 1334}, {8, 1337}};
  for (auto b : buttons) {
    ASSERT_TRUE(tb_get_button(shell_state.menu_bar, b.index, &id, &data));
    EXPECT_EQ(id, b.command);
  }
}

// The tap toggles a check button before the command arrives, as on the device.
TEST_F(commands, ZoomButtonsAreARadioGroup) {
  // Two taps hit the button that is already active: the first on mode 2 and the second on mode 3.
  // The tap clears that button's mark, so the handler has to set it again, or the group would show
  // no mode at all.
  struct { int tapped, mode; } taps[] = {
      {CMD_ZOOM_2, 2}, {CMD_ZOOM_1, 1}, {CMD_ZOOM_3, 3}, {CMD_ZOOM_3, 3}, {CMD_ZOOM_2, 2}};
  // Choosing a mode by button keeps the scroll position, unlike CMD_ZOOM_FACTOR, which sets it to
  // zero.
  view_state.scroll_x = 17;
  for (auto t : taps) {
    menu_bar_tap(shell_state.menu_bar, t.tapped);
    command(t.tapped);
    EXPECT_EQ(view_state.zoom_mode, t.mode);
    // Counting from one id to the next relies on the three zoom ids being consecutive.
    for (int b = CMD_ZOOM_1; b <= CMD_ZOOM_3; b++)
      EXPECT_EQ(checked(b), b == t.tapped) << t.tapped << " button " << b;
  }
  EXPECT_EQ(view_state.scroll_x, 17);
}

// Starts in landscape from SetUp. The scroll pair (10, 200) becomes (200, 10) and the second
// command swaps it back, so two turns restore the view exactly.
TEST_F(commands, LandscapeSwapsTheScrollAndMirrorsTheButton) {
  view_state.scroll_x = 10;
  view_state.scroll_y = 200;
  command(CMD_LANDSCAPE);
  EXPECT_EQ(view_state.landscape, 0);
  EXPECT_EQ(checked(CMD_LANDSCAPE), 0);
  EXPECT_EQ(view_state.scroll_x, 200);
  EXPECT_EQ(view_state.scroll_y, 10);
  // A different id flips the same flag, yet the mark is read from CMD_LANDSCAPE: the handler has
  // to update a button other than the one named in the command.
  command(CMD_LANDSCAPE_OTHER);
  EXPECT_EQ(view_state.landscape, 1);
  EXPECT_EQ(checked(CMD_LANDSCAPE), 1);
  EXPECT_EQ(view_state.scroll_x, 10);
  EXPECT_EQ(view_state.scroll_y, 200);
}

// Pan flips its flag each time, whereas right click only raises one that stays up here.
TEST_F(commands, PanAndRightClickSetTheirFlags) {
  command(CMD_PAN);
  EXPECT_EQ(shell_state.pan_mode, 1);
  command(CMD_PAN);
  EXPECT_EQ(shell_state.pan_mode, 0);
  command(CMD_RIGHT_CLICK);
  EXPECT_EQ(shell_state.right_click_next, 1);
}

TEST_F(commands, ConnectOpensTheDialogOnlyWithoutASession) {
  // The two commands share the dialog but not the warning: one says "an active session", the other
  // "a session".
  struct { int command, session, dialog; const char* box; } cases[] = {
      {CMD_CONNECT_BUTTON, 0, 108, nullptr},
      {CMD_CONNECT, 0, 108, nullptr},
      {CMD_CONNECT_BUTTON, 1, 0, "Warning: Already an active session."},
      {CMD_CONNECT, 1, 0, "Warning: Already a session."},
  };
  for (auto c : cases) {
    session_active = c.session;
    opened_dialog = 0;
    // The box count runs on across tests, as SetUp does not reset it, so checks compare it with a
    // value taken just before.
    int boxes = headless_message_box_count();
    command(c.command);
    EXPECT_EQ(opened_dialog, c.dialog) << c.command;
    EXPECT_EQ(headless_message_box_count(), boxes + (c.box ? 1 : 0));
    if (c.box) {
      EXPECT_EQ(headless_last_message_box(), c.box);
    }
    EXPECT_EQ(shell_state.modal_open, 0);
  }
}

TEST_F(commands, DisconnectAsksAndOnlyRequests) {
  // Cancel comes first because the flag is not cleared between the answers: after OK it would
  // still be 1 and hide what Cancel does.
  for (int answer : {IDCANCEL, IDOK}) {
    headless_set_message_box_answer(answer);
    command(CMD_DISCONNECT);
    EXPECT_EQ(headless_last_message_box(), "Warning: Do you really want to close the session.");
    EXPECT_EQ(shell_state.disconnect_requested, answer == IDOK);
    EXPECT_EQ(shell_state.modal_open, 0);
  }
}

TEST_F(commands, ZoomFactorNeedsASessionAndSwitchesToModeTwoFirst) {
  // Without a session the refusal must leave mode 3 alone. With one, the same command moves to
  // mode 2 and takes the scroll from (50, 50) to (0, 0).
  view_state.zoom_mode = 3;
  command(CMD_ZOOM_FACTOR);
  EXPECT_EQ(headless_last_message_box(),
            "Warning: Zoom factor can only be adjusted, if a session is active.");
  EXPECT_EQ(opened_dialog, 0);
  EXPECT_EQ(view_state.zoom_mode, 3);
  session_active = 1;
  view_state.scroll_x = view_state.scroll_y = 50;
  command(CMD_ZOOM_FACTOR);
  EXPECT_EQ(opened_dialog, 146);
  EXPECT_EQ(view_state.zoom_mode, 2);
  EXPECT_EQ(view_state.scroll_x, 0);
  EXPECT_EQ(view_state.scroll_y, 0);
  EXPECT_EQ(checked(CMD_ZOOM_2), 1);
  EXPECT_EQ(checked(CMD_ZOOM_1) + checked(CMD_ZOOM_3), 0);
}

TEST_F(commands, PropertiesAndAboutOpenTheirDialogs) {
  command(CMD_PROPERTIES);
  EXPECT_EQ(opened_dialog, 1051);
  command(CMD_ABOUT);
  EXPECT_EQ(opened_dialog, 103);
}

// The popup's choice comes back as a posted command; without a session a box says why
// nothing opens.
TEST_F(commands, KeyPopupOnlyDuringASession) {
  create_key_menu();
  EXPECT_EQ(menu_item_count(shell_state.key_menu), 19);
  headless_set_popup_choice(CMD_RIGHT_CLICK);
  // The row without a session runs first, since right_click_next is not cleared between rows and
  // the second one sets it.
  struct { int session, boxes, right_click; } rows[] = {{0, 1, 0}, {1, 0, 1}};
  for (auto r : rows) {
    session_active = r.session;
    int boxes = headless_message_box_count();
    command(CMD_KEY_POPUP);
    int more = 0;
    // Runs the posted choice through the window procedure; until then right_click_next would still
    // be 0 in the second row.
    platform_deliver_posted(&more);
    EXPECT_EQ(shell_state.right_click_next, r.right_click) << r.session;
    EXPECT_EQ(headless_message_box_count(), boxes + r.boxes) << r.session;
    EXPECT_EQ(shell_state.modal_open, 0);
  }
  session_active = 0;
  command(CMD_KEY_POPUP);
  EXPECT_EQ(headless_last_message_box(),
            "Warning: Special keys can only be sent, if a session is active.");
  destroy_key_menu();
  EXPECT_EQ(shell_state.key_menu, nullptr);
}

// Each image button has a tooltip naming it as the help page does.
TEST_F(commands, EveryBarButtonHasItsTooltip) {
  struct { int command; const char16_t* tooltip; } rows[] = {
      {CMD_CONNECT_BUTTON, u"GO: connect"},       {CMD_START_MENU, u"Windows flag: Start menu"},
      {CMD_LANDSCAPE, u"Two frames: landscape"},  {CMD_KEY_POPUP, u"Coloured dots: special keys"},
      {CMD_ZOOM_1, u"Large page: one to one"},    {CMD_ZOOM_2, u"Medium page: scaled"},
      {CMD_ZOOM_3, u"Small page: fitted"},        {CMD_PAN, u"Hand: pan mode"},
  };
  for (auto r : rows) EXPECT_EQ(tb_get_tooltip(shell_state.menu_bar, r.command), r.tooltip) << r.command;
}

TEST_F(commands, CommandsAreDroppedWhileABoxIsOpen) {
  shell_state.modal_open = 1;
  int boxes = headless_message_box_count();
  // The list mixes commands that change state at once, ask first, open a dialog or end the
  // program, so a command that slipped through would show in one of the checks below.
  const int ids[] = {CMD_ZOOM_1, CMD_LANDSCAPE, CMD_PAN, CMD_DISCONNECT, CMD_RESET, CMD_EXIT,
                     CMD_RIGHT_CLICK, CMD_CONNECT, CMD_PROPERTIES};
  for (int id : ids)
    EXPECT_NE(on_command(shell_state.main_window, WM_COMMAND, static_cast<wparam>(id), 0), 0) << id;
  EXPECT_EQ(view_state.zoom_mode, 2);
  EXPECT_EQ(view_state.landscape, 1);
  EXPECT_EQ(shell_state.pan_mode + shell_state.right_click_next + shell_state.disconnect_requested, 0);
  EXPECT_EQ(headless_message_box_count(), boxes);
  EXPECT_EQ(opened_dialog, 0);
  EXPECT_EQ(destroyed, 0);
}

// An id without a handler leaves the window standing, while CMD_EXIT has destroyed it by the time
// the call returns.
TEST_F(commands, ExitAndUnknownIds) {
  command(12345);
  EXPECT_EQ(destroyed, 0);
  command(CMD_EXIT);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(session_active, 0);
}

// A file that does not exist reads as empty text, which the help test relies on before its viewer
// has written anything.
std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(commands, ResetAskedTwiceDeletesTheValuesAndEndsWithoutSaving) {
  char dir[] = "/tmp/orvin-reset-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/registry.reg";
  registry_set_file(file);
  save_settings();
  // Proves the values were written first, so that their absence at the end means they were
  // deleted.
  ASSERT_NE(file_text(file).find("\"azoom\""), std::string::npos);

  headless_set_message_box_answer(IDCANCEL);
  int boxes = headless_message_box_count();
  command(CMD_RESET);
  EXPECT_EQ(headless_message_box_count(), boxes + 1) << "Cancel at the first question";
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(shell_state.save_on_exit, 1);

  headless_set_message_box_answer(IDOK);
  boxes = headless_message_box_count();
  command(CMD_RESET);
  // Two questions and the closing information make three boxes; Cancel above stopped after the
  // first.
  EXPECT_EQ(headless_message_box_count(), boxes + 3);
  EXPECT_EQ(headless_last_message_box(), "Information: Program will exit to complete the reset");
  EXPECT_EQ(destroyed, 1);
  // With the flag still at 1, leaving the program could write the deleted values back.
  EXPECT_EQ(shell_state.save_on_exit, 0);
  EXPECT_EQ(shell_state.modal_open, 0);
  std::string left = file_text(file);
  // The quotes belong to the search: without them zoom would also be found inside azoom.
  for (const char* name : {"\"zoom\"", "\"azoom\"", "\"host\"", "\"hist0a\"", "\"startimage\""})
    EXPECT_EQ(left.find(name), std::string::npos) << name;
  std::system((std::string("rm -rf ") + dir).c_str());
}

TEST_F(commands, HelpStartsTheViewerOnTheProgramsPageWithoutWaiting) {
  char dir[] = "/tmp/orvin-help-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string viewer = std::string(dir) + "/viewer", out = std::string(dir) + "/out";
  // Each viewer adds its line: the two started below must not overwrite each other's.
  std::ofstream(viewer) << "#!/bin/sh\nsleep 1\necho \"$1\" >> " << out << "\n";
  chmod(viewer.c_str(), 0755);
  setenv("ORVIN_HELP_VIEWER", viewer.c_str(), 1);
  command(CMD_HELP);
  // The viewer sleeps a second before writing, so an empty file here shows that the command did
  // not wait for it.
  EXPECT_EQ(file_text(out), "") << "returned before the viewer ended";
  on_help(shell_state.main_window, WM_HELP, 0, 0);
  std::string page = program_directory() + "ord.htm\n";
  // A loaded machine starts them late.
  for (int i = 0; i < 300 && file_text(out).size() < 2 * page.size(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Both viewers write the same line, so it does not matter which finishes first.
  EXPECT_EQ(file_text(out), page + page);
  unsetenv("ORVIN_HELP_VIEWER");
  std::system((std::string("rm -rf ") + dir).c_str());
}

TEST_F(commands, HelpWithoutAViewerNamesThePage) {
  // The variable belongs to the whole process, so it is unset at the end or later tests would
  // inherit the bad path.
  setenv("ORVIN_HELP_VIEWER", "/nonexistent/viewer", 1);
  int boxes = headless_message_box_count();
  command(CMD_HELP);
  EXPECT_EQ(headless_message_box_count(), boxes + 1);
  EXPECT_EQ(headless_last_message_box(),
            "Info: No help viewer could be started. The help is the file " + program_directory() +
                "ord.htm");
  EXPECT_EQ(shell_state.modal_open, 0);
  unsetenv("ORVIN_HELP_VIEWER");
}

}  // namespace
