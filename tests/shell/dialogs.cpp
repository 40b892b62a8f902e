// SPDX-License-Identifier: Apache-2.0
// The shell's dialogs driven by control id as a user would: connect with its history,
// the "Other" page, zoom factor steps and the about counters.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "gfx/view_state.h"
#include "net/net_worker.h"
#include "platform/dialog.h"
#include "shell/connect_dialog.h"
#include "shell/settings.h"
#include "shell/shell_state.h"
#include "shell/status_text.h"
#include "tests/support/program_resources.h"

namespace {

// Opens each dialog on the headless backend, where a script plays the user: a test installs a
// callback, opens the dialog, and the callback types, selects and clicks by control id before
// control returns to the test. Checks inside the script see the state while the dialog is open,
// and those after the call see what closing it did to settings and shell_state. The fixture clears
// these globals and the canned answers before each test. It leaves net_state and the byte counters
// alone, so tests that change those put them back themselves. Many scripts capture locals by
// reference, which is why TearDown removes the last one.
struct dialogs : testing::Test {
  void SetUp() override {
    platform_use_backend(headless_backend());
    settings = {};
    shell_state = {};
    view_state = {};
    // The keyboard choice is a global of its own, outside settings, so clearing settings does not
    // reset it.
    server_keyboard = 0;
    headless_set_message_box_answer(IDOK);
    headless_set_open_file_answer(u"");
  }
  void TearDown() override { headless_set_dialog_script(nullptr); }
};

// One pass of the connect dialog: type host (if given), then press the button.
void connect_with(const std::u16string& host, int button = IDOK) {
  // Captured by copy, because the script stays installed after this function returns and
  // references to its parameters would dangle.
  headless_set_dialog_script([=](window_handle d, int) {
    dialog_type_text(d, 1255, host);
    dialog_click(d, button);
  });
  open_connect_dialog();
}

// Leaves out empty slots, so gaps do not show in the result; tests that care about a slot's
// position read settings.history directly.
std::vector<std::u16string> history() {
  std::vector<std::u16string> h;
  for (const std::u16string& e : settings.history)
    if (!e.empty()) h.push_back(e);
  return h;
}

// Most recently used first: a server used again moves to the top, spelled as it was first
// typed (the match ignores case). Each row connects once more and shows the history after.
TEST_F(dialogs, HistoryListsTheMostRecentlyUsedFirst) {
  struct row {
    const char16_t* host;
    std::vector<std::u16string> after;
  };
  // The rows build on one another, as nothing is cleared between them. In the fifth,
  // SERVER.Example:3390 matches the stored server.example:3390 and moves it up from third place,
  // while settings.host keeps the capitals just typed.
  const row rows[] = {
      {u"10.0.0.1", {u"10.0.0.1"}},
      {u"server.example:3390", {u"server.example:3390", u"10.0.0.1"}},
      {u"third", {u"third", u"server.example:3390", u"10.0.0.1"}},
      {u"10.0.0.1", {u"10.0.0.1", u"third", u"server.example:3390"}},
      {u"SERVER.Example:3390", {u"server.example:3390", u"10.0.0.1", u"third"}},
      {u"server.example:3390", {u"server.example:3390", u"10.0.0.1", u"third"}},
      {u"", {u"server.example:3390", u"10.0.0.1", u"third"}},  // an empty server is not kept
  };
  for (const row& r : rows) {
    connect_with(r.host);
    EXPECT_EQ(history(), r.after) << "after " << std::string(r.host, r.host + 3);
    EXPECT_EQ(settings.host, r.host) << "the field as typed is what connects";
  }
}

TEST_F(dialogs, AServerReusedFromAFullHistoryLosesNothing) {
  // Fills all 15 slots with ha to ho. The server used again sits in the last one, so it moves to
  // slot 0, the other fourteen slide down by one and hn ends in slot 14. Treating ho as new would
  // instead have pushed an entry out.
  for (int i = 0; i < 15; i++) settings.history[i] = u"h" + std::u16string(1, u'a' + i);
  connect_with(u"ho");
  EXPECT_EQ(history().size(), 15u);
  EXPECT_EQ(settings.history[0], u"ho");
  EXPECT_EQ(settings.history[1], u"ha");
  EXPECT_EQ(settings.history[14], u"hn");
}

// With history present, as the dialog opens: each row is what the user does at once, and
// what connects. The server field has the keys and its old text is selected, so typing
// replaces it; a tap on an entry fills the field, a double tap or Enter connects.
TEST_F(dialogs, WithHistoryTheUserTypesOrPicksAtOnce) {
  struct row {
    const char* what;
    std::function<void(window_handle)> act;
    const char16_t* host;  // settings.host afterwards; null when nothing connects
  };
  // List positions count from 0, so selecting 2 gives h3 and a double tap on 1 gives h2. In "tap,
  // type" the result is x and not h2x, because the text a tap fills in is selected as well and the
  // first key replaces it.
  const row rows[] = {
      {"type, Enter", [](window_handle d) { dialog_type_keys(d, u"new.example"); dialog_press_enter(d); },
       u"new.example"},
      {"Enter", [](window_handle d) { dialog_press_enter(d); }, u"h1"},
      {"tap", [](window_handle d) { dialog_select(d, 1255, 2); }, nullptr},
      {"tap, Enter", [](window_handle d) { dialog_select(d, 1255, 2); dialog_press_enter(d); },
       u"h3"},
      {"tap, type", [](window_handle d) { dialog_select(d, 1255, 1); dialog_type_keys(d, u"x");
                                          dialog_press_enter(d); }, u"x"},
      {"double tap", [](window_handle d) { dialog_double_click(d, 1255, 1); }, u"h2"},
  };
  for (const row& r : rows) {
    // Put back for each row, since a row that connects changes the host and reorders the history.
    settings.host = u"h1";
    for (std::u16string& e : settings.history) e.clear();
    settings.history[0] = u"h1";
    settings.history[1] = u"h2";
    settings.history[2] = u"h3";
    shell_state.connect_requested = 0;
    headless_set_dialog_script([&](window_handle d, int) {
      EXPECT_EQ(get_dialog_focus(d), 1255) << r.what;
      int start = -1, end = -1;
      get_dialog_item_text_selection(d, 1255, &start, &end);
      // The end is exclusive: 0 to 2 covers both characters of h1.
      EXPECT_EQ((std::array{start, end}), (std::array{0, 2})) << r.what << ": all selected";
      r.act(d);
      // Only the plain tap takes this branch: the field already shows h3 and has the focus, but
      // settings.host must still be h1 afterwards.
      if (!r.host) {
        EXPECT_EQ(get_dialog_item_text(d, 1255), u"h3") << r.what;
        EXPECT_EQ(get_dialog_focus(d), 1255) << r.what;
      }
    });
    open_connect_dialog();
    EXPECT_EQ(shell_state.connect_requested, r.host ? 1 : 0) << r.what;
    EXPECT_EQ(settings.host, r.host ? r.host : u"h1") << r.what;
    if (r.host) {
      EXPECT_EQ(settings.history[0], r.host) << r.what << ": used last, listed first";
    }
  }
}

TEST_F(dialogs, SixteenthServerPushesTheOldestOut) {
  // Sixteen servers, hostb to hostq, go into 15 slots. The newest is in slot 0 and each older one
  // a slot further down, which leaves hostc in slot 14.
  for (int i = 1; i <= 16; i++) connect_with(u"host" + std::u16string(1, u'a' + i));
  ASSERT_EQ(history().size(), 15u);
  EXPECT_EQ(settings.history[0], u"hostq");
  EXPECT_EQ(settings.history[14], u"hostc") << "hostb, the first, is gone";
}

TEST_F(dialogs, OkStoresTheFieldsAndRequestsAnAttempt) {
  headless_set_dialog_script([](window_handle d, int id) {
    EXPECT_EQ(id, 108);
    // 59 characters is the longest server text accepted, so this one must be stored without losing
    // its end.
    dialog_type_text(d, 1255, std::u16string(59, u's'));
    dialog_type_text(d, 1002, u"anna");
    dialog_type_text(d, 1003, u"Secret1");
    dialog_click(d, IDOK);
  });
  open_connect_dialog();
  EXPECT_EQ(settings.host, std::u16string(59, u's')) << "a history entry's 59 characters, whole";
  EXPECT_EQ(settings.history[0], settings.host);
  EXPECT_EQ(settings.userid, u"anna");
  EXPECT_EQ(settings.password, u"Secret1");
  // OK makes no connection itself. It raises the request and marks the check as due, the same two
  // flags the connection error tests set by hand to start an attempt.
  EXPECT_EQ(shell_state.connect_requested, 1);
  EXPECT_EQ(shell_state.connect_check_due, 1);
}

// A server text that does not name a server exactly as typed is refused with the reason and
// the dialog stays open; blanks around a good one are dropped.
TEST_F(dialogs, OkRefusesAServerTextThatNamesNoServerAsTyped) {
  // The length limit counts the port too: 57 letters alone would fit, but with ":36460" the text
  // has 63 characters, over the 59 allowed. In the last row the blanks go before the text is
  // stored, so host and history both hold "[::1]:3390".
  const struct {
    std::u16string text;
    std::u16string stored;  // empty: refused
    const char* box;
  } cases[] = {
      {u"127.0.0.1 x:3644", u"", "Warning: The server name must not contain a space"},
      {u"host:abc", u"", "Warning: The port must be a number from 1 to 65535."},
      {u"host:", u"", "Warning: The port must be a number from 1 to 65535."},
      {u":3389", u"", "Warning: No server name was given"},
      {u"h\u00f6st", u"", "Warning: The server name may hold only ASCII letters, digits and "
                          "punctuation"},
      {std::u16string(57, u'h') + u":36460", u"",
       "Warning: The server name is longer than 59 characters"},
      {u"  [::1]:3390 ", u"[::1]:3390", nullptr},
  };
  for (const auto& c : cases) {
    // Each row needs a clean host, history and request flag, or an accepted row would show through
    // in the next. The box count is not reset, hence the difference taken below.
    SetUp();
    settings.host = u"before";
    int boxes = headless_message_box_count(), still_open = 0;
    headless_set_dialog_script([&](window_handle d, int) {
      dialog_type_text(d, 1255, c.text);
      dialog_click(d, IDOK);
      // A new box means OK was refused and the dialog is still there, so the script has to cancel
      // it; an accepted OK has already closed it.
      still_open = headless_message_box_count() > boxes;
      if (still_open) dialog_click(d, IDCANCEL);
    });
    open_connect_dialog();
    if (c.box) {
      EXPECT_EQ(still_open, 1) << wide_to_utf8(c.text);
      EXPECT_EQ(headless_last_message_box(), c.box);
      EXPECT_EQ(settings.host, u"before");
      EXPECT_EQ(shell_state.connect_requested, 0);
    } else {
      EXPECT_EQ(settings.host, c.stored);
      EXPECT_EQ(settings.history[0], c.stored);
      EXPECT_EQ(shell_state.connect_requested, 1);
    }
  }
}

// A connection asked for from outside (a later start): into the open dialog's fields, for
// the user to confirm; else taken as OK takes it, unless a connection is under way.
TEST_F(dialogs, AConnectionAskedForFromOutside) {
  std::u16string field_host, field_user;
  int taken = -1;
  headless_set_dialog_script([&](window_handle d, int) {
    // Called from inside the script, so the dialog is open at this moment. The request counts as
    // taken although it only fills the fields; Cancel then drops it and settings stay untouched.
    taken = request_connection(u"192.0.2.9:3390", u"bob");
    field_host = get_dialog_item_text(d, 1255);
    field_user = get_dialog_item_text(d, 1002);
    dialog_click(d, IDCANCEL);
  });
  open_connect_dialog();
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(field_host, u"192.0.2.9:3390");
  EXPECT_EQ(field_user, u"bob");
  EXPECT_EQ(settings.host, u"") << "the user confirms it in the dialog";
  EXPECT_EQ(shell_state.connect_requested, 0);

  const struct {
    int busy;  // a connection under way
    int taken;
  } cases[] = {{0, 1}, {1, 0}};
  for (auto c : cases) {
    SetUp();
    // SetUp does not clear net_state, so the busy flag is set for each row and put back to 0 at
    // the end; left at 1 it would make later requests fail.
    net_state.active = c.busy;
    EXPECT_EQ(request_connection(u"192.0.2.9:3390", u"bob"), c.taken);
    EXPECT_EQ(settings.host, c.taken ? u"192.0.2.9:3390" : u"");
    // Holds in both rows: a request that is taken puts the host into both places, and a refused
    // one leaves both empty.
    EXPECT_EQ(settings.history[0], settings.host);
    EXPECT_EQ(settings.userid, c.taken ? u"bob" : u"");
    EXPECT_EQ(shell_state.connect_requested, c.taken);
    net_state.active = 0;
  }
}

TEST_F(dialogs, OpeningShowsTheSettingsAndTheHistoryWithoutGaps) {
  settings.host = u"h1";
  settings.userid = u"u";
  settings.password = u"p";
  settings.auto_connect = 1;
  // Slots 0, 3 and 14 are filled with empty ones between them, yet the list must show three
  // entries in slot order and no blank lines.
  settings.history[0] = u"h1";
  settings.history[3] = u"h2";
  settings.history[14] = u"h3";
  status_line = 9;
  headless_set_dialog_script([](window_handle d, int) {
    EXPECT_EQ(get_dialog_item_text(d, 1255), u"h1");
    EXPECT_EQ(get_dialog_item_text(d, 1002), u"u");
    EXPECT_EQ(get_dialog_item_text(d, 1003), u"p");
    EXPECT_EQ(is_dialog_button_checked(d, 1249), 1);
    EXPECT_EQ(is_dialog_button_checked(d, 1251), 0);
    EXPECT_EQ(combo_items(d, 1255), (std::vector<std::u16string>{u"h1", u"h2", u"h3"}));
    // A second value, set while the dialog is open, ties the restart to the typing rather than to
    // the opening.
    status_line = 5;
    dialog_type_text(d, 1255, u"other");  // any message of the dialog restarts the lines
    EXPECT_EQ(status_line, 1);
    dialog_click(d, IDCANCEL);
  });
  open_connect_dialog();
  EXPECT_EQ(settings.host, u"h1") << "Cancel keeps the old host";
  EXPECT_EQ(shell_state.connect_requested, 0);
  EXPECT_EQ(status_line, 1);
}

TEST_F(dialogs, CheckBoxesActAtOnceAndAloneAlsoWhenCancelled) {
  // Control ids have a meaning only within one dialog: here 1249 is auto_connect and 1251 is
  // autorecon, while on the "Other" page the same numbers are showwait and mousemove.
  struct { int box, auto_connect, autorecon; } cases[] = {{1249, 1, 0}, {1251, 0, 1}};
  for (auto c : cases) {
    // A click flips the box, so both settings start from 0 in each row; what the first row left at
    // 1 would otherwise break the second.
    settings.auto_connect = settings.autorecon = 0;
    headless_set_dialog_script([&](window_handle d, int) {
      dialog_click(d, c.box);
      EXPECT_EQ(settings.auto_connect, c.auto_connect);
      EXPECT_EQ(settings.autorecon, c.autorecon);
      EXPECT_EQ(is_dialog_button_checked(d, 1249), c.auto_connect);
      EXPECT_EQ(is_dialog_button_checked(d, 1251), c.autorecon);
      dialog_click(d, IDCANCEL);
    });
    open_connect_dialog();
    EXPECT_EQ(settings.auto_connect, c.auto_connect) << c.box;
    EXPECT_EQ(settings.autorecon, c.autorecon) << c.box;
  }
}

TEST_F(dialogs, ClearingTheListStaysAfterCancel) {
  settings.history[0] = u"a";
  settings.history[1] = u"b";
  settings.host = u"a";
  int before = headless_message_box_count();
  headless_set_dialog_script([](window_handle d, int) {
    // Clearing takes effect on the stored history at once, so Cancel cannot bring it back. The
    // field is emptied too, but settings.host is written only by OK and keeps its "a".
    dialog_click(d, 1242);
    EXPECT_TRUE(combo_items(d, 1255).empty());
    EXPECT_EQ(get_dialog_item_text(d, 1255), u"");
    EXPECT_EQ(headless_last_message_box(), "Info: Server history has been cleared");
    // The flag is down again once the message box has closed, even though the dialog around it is
    // still open.
    EXPECT_EQ(shell_state.modal_open, 0);
    dialog_click(d, IDCANCEL);
  });
  open_connect_dialog();
  EXPECT_EQ(headless_message_box_count(), before + 1);
  EXPECT_TRUE(history().empty());
  EXPECT_EQ(settings.host, u"a");
}

// Scroll codes in order from factor 20; each row is the factor after the step.
TEST_F(dialogs, ZoomStepsAndThumb) {
  // Line and page steps both move by 3 and stop at 20 and 30: from 29 a step down gives 30, not
  // 32, and from 21 a step up gives 20, not 18. Tracking the thumb sets 20 plus its position, so 5
  // gives 25. The last two codes change nothing: position 9 would mean 29, but the factor stays
  // 25.
  struct { int code, track, factor; } steps[] = {
      {SB_LINEDOWN, 0, 23}, {SB_PAGEDOWN, 0, 26}, {SB_LINEDOWN, 0, 29}, {SB_LINEDOWN, 0, 30},
      {SB_LINEDOWN, 0, 30}, {SB_LINEUP, 0, 27},   {SB_PAGEUP, 0, 24},   {SB_LINEUP, 0, 21},
      {SB_LINEUP, 0, 20},   {SB_LINEUP, 0, 20},   {SB_THUMBTRACK, 1, 21}, {SB_THUMBTRACK, 10, 30},
      {SB_THUMBTRACK, 5, 25}, {SB_ENDSCROLL, 0, 25}, {SB_THUMBPOSITION, 9, 25},
  };
  view_state.zoom_factor = 20;
  headless_set_dialog_script([&](window_handle d, int id) {
    EXPECT_EQ(id, 146);
    scroll_info s = get_scroll_info(d, 1265);
    EXPECT_EQ(s.min, 1);
    EXPECT_EQ(s.max, 10);
    EXPECT_EQ(s.page, 1);
    for (auto st : steps) {
      dialog_scroll(d, 1265, st.code, st.track);
      EXPECT_EQ(view_state.zoom_factor, st.factor) << st.code << " " << st.track;
      // The bar runs from 1 to 10, so factor 20 has no position of its own and is left out. The
      // codes up to SB_PAGEDOWN are the four line and page steps; the other two that end a scroll
      // are not checked for a position.
      if (st.factor > 20 && (st.code <= SB_PAGEDOWN || st.code == SB_THUMBTRACK)) {
        EXPECT_EQ(get_scroll_info(d, 1265).pos, st.factor - 20);
      }
    }
    dialog_click(d, IDCANCEL);
  });
  open_zoom_dialog();
  EXPECT_EQ(view_state.zoom_factor, 25) << "no undo on Cancel";
}

TEST_F(dialogs, OtherPageStoresPathAndKeyboardOnlyWhenLeft) {
  settings.startimage = u"start.gif";
  settings.showwait = 1;
  settings.mousemove = 0;
  server_keyboard = 1;
  // Both buttons run the same script, so the rows differ only in what closing does: OK stores the
  // typed path and keyboard 2, while Cancel leaves start.gif and 1.
  for (int button : {IDOK, IDCANCEL}) {
    headless_set_dialog_script([&](window_handle d, int id) {
      EXPECT_EQ(id, 1051);
      EXPECT_EQ(get_dialog_item_text(d, 1253), u"start.gif");
      // The selected list row is the value of server_keyboard itself, counted from 0.
      EXPECT_EQ(list_get_selection(d, 1244), 1);
      dialog_type_text(d, 1253, u"/pics/p.jpg");
      dialog_select(d, 1244, 2);
      dialog_click(d, 1249);
      EXPECT_EQ(settings.showwait, 0) << "check boxes act at once";
      // The second click brings showwait back to 1, so the next row starts with the same value.
      dialog_click(d, 1249);
      dialog_click(d, 1251);
      dialog_click(d, button);
    });
    // The script clicks this box once per row, so without the reset the second row would flip it
    // back to 0.
    settings.mousemove = 0;
    open_properties();
    EXPECT_EQ(settings.mousemove, 1);
    EXPECT_EQ(settings.showwait, 1);
    EXPECT_EQ(settings.startimage, button == IDOK ? u"/pics/p.jpg" : u"start.gif");
    EXPECT_EQ(server_keyboard, button == IDOK ? 2 : 1);
    // The OK row has changed both values; they are put back because the script expects to find
    // them when the page opens again.
    settings.startimage = u"start.gif";
    server_keyboard = 1;
  }
}

TEST_F(dialogs, BrowsePutsThePickIntoTheFieldAndTheSetting) {
  headless_set_open_file_answer(u"/home/u/beach.gif");
  headless_set_dialog_script([](window_handle d, int) {
    // On this page 1242 opens the file picker; in the connect dialog the same id clears the
    // history.
    dialog_click(d, 1242);
    EXPECT_EQ(get_dialog_item_text(d, 1253), u"/home/u/beach.gif");
    dialog_click(d, IDCANCEL);
  });
  open_properties();
  // The script left with Cancel, so the pick was stored when it was made, unlike a typed path,
  // which waits for OK.
  EXPECT_EQ(settings.startimage, u"/home/u/beach.gif") << "the pick lands in the setting";
  // The second round picks no file: the field must keep the earlier path, and OK then stores that
  // same path again.
  headless_set_open_file_answer(u"");
  headless_set_dialog_script([](window_handle d, int) {
    dialog_click(d, 1242);
    EXPECT_EQ(get_dialog_item_text(d, 1253), u"/home/u/beach.gif");
    dialog_click(d, IDOK);
  });
  open_properties();
  EXPECT_EQ(settings.startimage, u"/home/u/beach.gif");
}

TEST_F(dialogs, AboutShowsWholeKilobytes) {
  // Bytes are divided by 1024 and the rest is dropped: 1023 shows 0, 2047 shows 1, and 5u << 20,
  // which is 5242880 bytes, shows 5120.
  struct { uint64_t received, sent; const char16_t *r, *s; } cases[] = {
      {1023, 0, u"0", u"0"}, {1024, 2047, u"1", u"1"}, {5u << 20, 3072, u"5120", u"3"},
  };
  for (auto c : cases) {
    bytes_received = c.received;
    bytes_sent = c.sent;
    headless_set_dialog_script([&](window_handle d, int id) {
      EXPECT_EQ(id, 103);
      EXPECT_EQ(get_dialog_item_text(d, 1261), c.r);
      EXPECT_EQ(get_dialog_item_text(d, 1262), c.s);
      dialog_click(d, IDOK);
    });
    open_about_dialog();
  }
  // The counters are not part of the fixture's reset, so they are zeroed here for whatever test
  // runs next.
  bytes_received = 0;
  bytes_sent = 0;
}

}  // namespace
