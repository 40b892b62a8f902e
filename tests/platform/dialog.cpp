// SPDX-License-Identifier: Apache-2.0
// Dialogs driven by id through the headless script: texts, check boxes the procedure sets,
// combo and list items, scroll codes, OK/Cancel, the property sheet, the file dialog, the
// loop running while a dialog is open; and the templates' documented controls.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/dialog.h"
#include "res/resource_ids.h"
#include "tests/support/program_resources.h"

namespace {

// Opens dialogs and lets a headless script play the user while dialog_box runs. The script clicks,
// types and selects by control id; the dialog procedure records the messages it gets in the global
// probe, which is checked once the dialog has closed. connect_procedure answers like a small real
// dialog, while record_procedure just records. The fixture empties probe before a test and removes
// the script and file answer after it, since these outlive a dialog. The template tests at the end
// open nothing and compare the resource data with literal tables.
struct call {
  uint32_t message;
  wparam w;
  lparam l;
};

// What the procedures leave behind for the checks. A test that opens several dialogs assigns {}
// between them, or the calls add up.
struct probe_record {
  std::vector<call> calls;
  int auto_connect = 0;
  std::u16string host_on_ok;
};
// Global because the procedures are plain functions and capture nothing.
probe_record probe;

// A connect-like procedure: 1249 toggles a flag and shows it, 1251 is left alone, OK reads
// the server field, Cancel ends.
lresult connect_procedure(window_handle d, uint32_t m, wparam w, lparam l) {
  // Recorded before any handling, so messages the procedure ignores show up too, in order of
  // arrival.
  probe.calls.push_back({m, w, l});
  if (m == WM_INITDIALOG) {
    set_dialog_item_text(d, ID_USER_NAME, u"alice");
    combo_add_string(d, ID_SERVER, u"10.0.0.1");
    combo_add_string(d, ID_SERVER, u"host:3390");
    combo_show_dropdown(d, ID_SERVER, 1);
    set_dialog_item_limit(d, ID_SERVER, 8);
    return 1;
  }
  if (m != WM_COMMAND) return 0;
  // The low 16 bits of w carry the control id, the high ones the notification code.
  int id = static_cast<int>(w & 0xFFFF);
  if (id == ID_AUTO_CONNECT && (w >> 16) == BN_CLICKED) {
    probe.auto_connect = !probe.auto_connect;
    // A click does not change the box by itself; without this call it would stay clear, as 1251
    // does.
    check_dialog_button(d, ID_AUTO_CONNECT, probe.auto_connect);
  } else if (id == IDOK) {
    // The text is copied while the dialog is still open, before end_dialog.
    probe.host_on_ok = get_dialog_item_text(d, ID_SERVER);
    end_dialog(d, IDOK);
  } else if (id == IDCANCEL) {
    end_dialog(d, IDCANCEL);
  }
  return 1;
}

// Never ends the dialog, so a script that wants IDOK from dialog_box with this procedure calls
// end_dialog itself.
lresult record_procedure(window_handle, uint32_t m, wparam w, lparam l) {
  probe.calls.push_back({m, w, l});
  return 1;
}

// Picks out one kind of message and keeps the order of arrival.
std::vector<call> calls_of(uint32_t message) {
  std::vector<call> out;
  for (const call& c : probe.calls)
    if (c.message == message) out.push_back(c);
  return out;
}

class Dialog : public ::testing::Test {
 protected:
  // Tests share one probe, so calls of an earlier test would otherwise be counted.
  void SetUp() override { probe = {}; }
  void TearDown() override {
    headless_set_dialog_script(nullptr);
    headless_set_open_file_answer(u"");
  }
};

}  // namespace

TEST_F(Dialog, DrivenByIdThroughTheScript) {
  std::vector<std::u16string> items;
  int dropped_seen = 0, plain_box_after_click = -1;
  // The script runs inside dialog_box below, so the locals it captures by reference are still
  // alive.
  headless_set_dialog_script([&](window_handle d, int template_id) {
    EXPECT_EQ(template_id, DIALOG_CONNECT);
    EXPECT_EQ(dialog_template_id(d), DIALOG_CONNECT);
    EXPECT_EQ(get_dialog_item_text(d, ID_USER_NAME), u"alice");
    items = combo_items(d, ID_SERVER);
    dropped_seen = 1;
    dialog_select(d, ID_SERVER, 1);  // picking an item fills the edit field
    EXPECT_EQ(get_dialog_item_text(d, ID_SERVER), u"host:3390");
    dialog_click(d, ID_AUTO_CONNECT);
    EXPECT_EQ(is_dialog_button_checked(d, ID_AUTO_CONNECT), 1);
    dialog_click(d, ID_AUTO_RECONNECT);  // the procedure does not set it: it stays clear
    plain_box_after_click = is_dialog_button_checked(d, ID_AUTO_RECONNECT);
    // Replaces the picked "host:3390" as a whole; the first eight characters, "192.168.", remain.
    dialog_type_text(d, ID_SERVER, u"192.168.100.200");  // typing stops at the limit of 8
    dialog_click(d, IDOK);
  });
  // The last argument, 77, reaches the procedure as l of WM_INITDIALOG.
  EXPECT_EQ(dialog_box(DIALOG_CONNECT, nullptr, connect_procedure, 77), IDOK);
  ASSERT_FALSE(probe.calls.empty());
  EXPECT_EQ(probe.calls[0].message, WM_INITDIALOG);
  EXPECT_EQ(probe.calls[0].l, 77);
  EXPECT_EQ(items, (std::vector<std::u16string>{u"10.0.0.1", u"host:3390"}));
  EXPECT_TRUE(dropped_seen);
  EXPECT_EQ(plain_box_after_click, 0);
  EXPECT_EQ(probe.auto_connect, 1);
  EXPECT_EQ(probe.host_on_ok, u"192.168.");
  // Notifications in order: selection, two clicks, the edit change, OK.
  std::vector<wparam> commands;
  for (const call& c : calls_of(WM_COMMAND)) commands.push_back(c.w);
  // A click has code 0 in the high half, so its w is the bare id. What the procedure sets itself,
  // such as the texts at the start or the check mark, adds no entry, and the typed text counts as
  // one edit change.
  EXPECT_EQ(commands, (std::vector<wparam>{ID_SERVER | (CBN_SELCHANGE << 16), ID_AUTO_CONNECT,
                                           ID_AUTO_RECONNECT, ID_SERVER | (CBN_EDITCHANGE << 16),
                                           IDOK}));
}

TEST_F(Dialog, EndsWithCancelUnlessTheUserSaysOtherwise) {
  EXPECT_EQ(dialog_box(DIALOG_CONNECT, nullptr, connect_procedure, 0), IDCANCEL);  // no script
  headless_set_dialog_script([](window_handle, int) {});  // a script that leaves it open
  EXPECT_EQ(dialog_box(DIALOG_CONNECT, nullptr, connect_procedure, 0), IDCANCEL);
  headless_set_dialog_script([](window_handle d, int) { dialog_click(d, IDCANCEL); });
  // The two dialogs before this one also recorded into probe; clearing it makes the count of one
  // meaningful.
  probe = {};
  EXPECT_EQ(dialog_box(DIALOG_CONNECT, nullptr, connect_procedure, 0), IDCANCEL);
  ASSERT_EQ(calls_of(WM_COMMAND).size(), 1u);
  EXPECT_EQ(calls_of(WM_COMMAND)[0].w, static_cast<wparam>(IDCANCEL));
  // An unknown template gives -1, which a caller can tell from a cancelled dialog.
  EXPECT_EQ(dialog_box(9999, nullptr, connect_procedure, 0), -1);
}

TEST_F(Dialog, ClearingTheComboAlsoClearsItsEditField) {
  headless_set_dialog_script([](window_handle d, int) {
    dialog_select(d, ID_SERVER, 0);
    combo_reset_content(d, ID_SERVER);
    EXPECT_TRUE(combo_items(d, ID_SERVER).empty());
    EXPECT_EQ(get_dialog_item_text(d, ID_SERVER), u"");
    dialog_select(d, ID_SERVER, 0);  // nothing to pick any more
    // The list call works on the combo box too, and -1 means no selection.
    EXPECT_EQ(list_get_selection(d, ID_SERVER), -1);
    dialog_click(d, IDOK);
  });
  EXPECT_EQ(dialog_box(DIALOG_CONNECT, nullptr, connect_procedure, 0), IDOK);
  EXPECT_EQ(probe.host_on_ok, u"");
}

TEST_F(Dialog, ListSelectionByUserAndByProgram) {
  headless_set_dialog_script([](window_handle d, int) {
    for (const char16_t* name : {u"US International", u"English (US)", u"Danish"})
      list_add_string(d, ID_SERVER_KEYBOARD, name);
    // The program's own selection sends no notification; the count after the dialog relies on
    // that.
    list_set_selection(d, ID_SERVER_KEYBOARD, 1);
    EXPECT_EQ(list_get_selection(d, ID_SERVER_KEYBOARD), 1);
    list_set_selection(d, ID_SERVER_KEYBOARD, 3);  // outside the list: no selection
    EXPECT_EQ(list_get_selection(d, ID_SERVER_KEYBOARD), -1);
    dialog_select(d, ID_SERVER_KEYBOARD, 2);
    // A bad index from the user keeps the old selection, here 2, where a bad one from the program
    // cleared it above.
    dialog_select(d, ID_SERVER_KEYBOARD, 7);  // a user cannot pick what is not there
    EXPECT_EQ(list_get_selection(d, ID_SERVER_KEYBOARD), 2);
    dialog_type_text(d, ID_SERVER_KEYBOARD, u"x");  // not an edit: ignored
    end_dialog(d, IDOK);
  });
  EXPECT_EQ(dialog_box(DIALOG_OTHER, nullptr, record_procedure, 0), IDOK);
  auto commands = calls_of(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);  // only the user's selection notifies
  EXPECT_EQ(commands[0].w, static_cast<wparam>(ID_SERVER_KEYBOARD | (LBN_SELCHANGE << 16)));
}

TEST_F(Dialog, ScrollBarCodesAndTrackingPosition) {
  // One scroll action and its result. The rows use the same bar in turn, so each starts from the
  // position the row before left.
  struct row {
    int code, track;
    wparam w;        // what the procedure receives
    int track_after;  // the bar's tracking position afterwards
  };
  // Thumb tracking puts the position in the high half of w, after limiting it to 1 to 10: 15
  // arrives as 10 and -3 as 1. The line, page and end codes carry no position and leave the
  // tracking position alone, as the procedure here does not move the bar.
  constexpr row rows[] = {
      {SB_LINEUP, 0, SB_LINEUP, 1},
      {SB_PAGEDOWN, 0, SB_PAGEDOWN, 1},
      {SB_THUMBTRACK, 1, SB_THUMBTRACK | (1 << 16), 1},
      {SB_THUMBTRACK, 10, SB_THUMBTRACK | (10 << 16), 10},
      {SB_THUMBTRACK, 15, SB_THUMBTRACK | (10 << 16), 10},  // kept inside the range
      {SB_THUMBTRACK, -3, SB_THUMBTRACK | (1 << 16), 1},
      {SB_ENDSCROLL, 0, SB_ENDSCROLL, 1},
  };
  scroll_info opened{};
  headless_set_dialog_script([&](window_handle d, int) {
    // Range 1 to 10, page 1, position 0; reading it back gives position 1.
    set_scroll_info(d, ID_ZOOM_BAR, {1, 10, 1, 0, 0});  // position 0 lies below the range
    opened = get_scroll_info(d, ID_ZOOM_BAR);
    for (const row& r : rows) {
      // Drops WM_INITDIALOG and the previous row, so exactly one call must remain after the
      // scroll.
      probe.calls.clear();
      dialog_scroll(d, ID_ZOOM_BAR, r.code, r.track);
      // A failed ASSERT leaves only the script; the dialog is then still open and ends as
      // cancelled.
      ASSERT_EQ(probe.calls.size(), 1u);
      EXPECT_EQ(probe.calls[0].message, WM_HSCROLL);
      EXPECT_EQ(probe.calls[0].w, r.w) << r.code << " " << r.track;
      EXPECT_EQ(probe.calls[0].l, ID_ZOOM_BAR);
      EXPECT_EQ(get_scroll_info(d, ID_ZOOM_BAR).track_pos, r.track_after);
    }
    dialog_click(d, IDOK);
  });
  dialog_box(DIALOG_ZOOM, nullptr, record_procedure, 0);
  EXPECT_EQ(opened.min, 1);
  EXPECT_EQ(opened.max, 10);
  EXPECT_EQ(opened.page, 1);
  EXPECT_EQ(opened.pos, 1);  // shown at the low end
}

TEST_F(Dialog, PropertySheetOkLeavesThePageFirst) {
  headless_set_dialog_script([](window_handle d, int id) {
    EXPECT_EQ(id, DIALOG_OTHER);
    dialog_click(d, IDOK);
  });
  EXPECT_EQ(property_sheet(u"Properties", nullptr, DIALOG_OTHER, record_procedure, 5), IDOK);
  // Opening, leaving the page, applying: the OK click itself does not reach the page as
  // WM_COMMAND.
  ASSERT_EQ(probe.calls.size(), 3u);
  EXPECT_EQ(probe.calls[0].message, WM_INITDIALOG);
  EXPECT_EQ(probe.calls[0].l, 5);
  EXPECT_EQ(probe.calls[1].message, WM_NOTIFY);
  EXPECT_EQ(static_cast<int>(probe.calls[1].w), PSN_KILLACTIVE);
  EXPECT_EQ(static_cast<int>(probe.calls[2].w), PSN_APPLY);

  // Without this the notifications of the OK run would still be found below.
  probe = {};
  headless_set_dialog_script([](window_handle d, int) { dialog_click(d, IDCANCEL); });
  EXPECT_EQ(property_sheet(u"Properties", nullptr, DIALOG_OTHER, record_procedure, 0), IDCANCEL);
  EXPECT_TRUE(calls_of(WM_NOTIFY).empty());  // what the page shows is not stored
  // As with dialog_box, an unknown template gives -1.
  EXPECT_EQ(property_sheet(u"Properties", nullptr, 4242, record_procedure, 0), -1);
}

TEST_F(Dialog, FileDialogAnswersWithinTheCapacity) {
  const std::vector<std::pair<std::u16string, std::u16string>> filters = {
      {u"gif", u"*.gif"}, {u"jpg", u"*.jpg"}, {u"All files", u"*.*"}};
  std::u16string path = u"start.gif";
  // With no answer set the dialog counts as cancelled, and the path passed in is untouched.
  EXPECT_EQ(get_open_file_name(nullptr, &path, 254, filters), 0);  // cancelled
  EXPECT_EQ(path, u"start.gif");
  headless_set_open_file_answer(u"/home/u/pictures/sea.jpg");
  EXPECT_EQ(get_open_file_name(nullptr, &path, 254, filters), 1);
  EXPECT_EQ(path, u"/home/u/pictures/sea.jpg");
  headless_set_open_file_answer(std::u16string(254, u'a'));  // no room for the terminator
  EXPECT_EQ(get_open_file_name(nullptr, &path, 254, filters), 0);
  // An answer that is too long is refused, not cut, and the path from the call before survives.
  EXPECT_EQ(path, u"/home/u/pictures/sea.jpg");
}

namespace {

// Counters at file scope because the two procedures below capture nothing; the test sets them to 0
// before it opens the dialog.
int ticks = 0;
int posted_seen = 0;

lresult timer_procedure(window_handle d, uint32_t m, wparam w, lparam) {
  if (m == WM_INITDIALOG) set_timer(d, 9, 5);
  // The conditions run left to right, so ticks grows only for timer 9. The third tick stops the
  // timer before it ends the dialog with 42.
  if (m == WM_TIMER && w == 9 && ++ticks == 3) {
    kill_timer(d, 9);
    end_dialog(d, 42);
  }
  return 1;
}

// Stands for a window behind the dialog and counts the message posted to it.
lresult owner_procedure(window_handle, uint32_t m, wparam, lparam) {
  if (m == WM_USER) posted_seen++;
  return 0;
}

}  // namespace

TEST_F(Dialog, TimersAndPostedMessagesRunWhileItIsOpen) {
  register_class({"DialogOwner", 0, owner_procedure});
  window_handle owner = create_window("DialogOwner", "", nullptr, 0, 0, 480, 640, 0);
  ASSERT_NE(owner, nullptr);
  ticks = posted_seen = 0;
  headless_set_dialog_script([owner](window_handle d, int) {
    // Posted, not sent: it is delivered only if the loop that runs for the dialog also serves
    // other windows.
    post_message(owner, WM_USER, 0, 0);
    // 10000 is just an upper limit. Without the wait the script would return and the dialog be
    // cancelled before three ticks.
    headless_dialog_wait(d, 10000);  // ends early: the third tick closes the dialog
  });
  EXPECT_EQ(dialog_box(DIALOG_ABOUT, owner, timer_procedure, 0), 42);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(posted_seen, 1);
  destroy_window(owner);
}

TEST_F(Dialog, WindowRectIsThePixelSizeAndFollowsMoves) {
  rect opened{}, moved{};
  headless_set_dialog_script([&](window_handle d, int) {
    opened = window_rect(d);
    // Takes a width and a height. The dialog opened at 0, 0, so its right and bottom edges serve
    // as both.
    set_window_position(d, 7, 9, opened.right, opened.bottom);
    moved = window_rect(d);
  });
  dialog_box(DIALOG_CONNECT, nullptr, record_procedure, 0);
  EXPECT_EQ(opened.left, 0);
  // The sizes fit dialog units on a 6 by 13 base: 150 * 6 / 4 = 225 and 114 * 13 / 8 = 185.25, cut
  // to 185.
  EXPECT_EQ(opened.right, 225);   // 150 units
  EXPECT_EQ(opened.bottom, 185);  // 114 units
  EXPECT_EQ(moved.left, 7);
  EXPECT_EQ(moved.top, 9);
  // The right edge and not the width: 7 + 225 = 232.
  EXPECT_EQ(moved.right, 232);
}

TEST_F(Dialog, DisabledAndUnaddressedControlsIgnoreTheUser) {
  headless_set_dialog_script([](window_handle d, int) {
    set_dialog_item_text(d, ID_RECEIVED_KB, u"12");  // the program may write a disabled edit
    dialog_type_text(d, ID_RECEIVED_KB, u"99");      // the user may not
    EXPECT_EQ(get_dialog_item_text(d, ID_RECEIVED_KB), u"12");
    // A click on -1 finds no control, so no WM_COMMAND may follow; the check after the dialog
    // counts on it.
    dialog_click(d, -1);  // statics have no id
    EXPECT_EQ(get_dialog_item_text(d, -1), u"");
    // Reading an id the dialog does not have gives an empty text and no failure.
    EXPECT_EQ(get_dialog_item_text(d, 4711), u"");
  });
  dialog_box(DIALOG_ABOUT, nullptr, record_procedure, 0);
  EXPECT_TRUE(calls_of(WM_COMMAND).empty());
}

// Keys go to the focused field and replace its selection; the field's limit holds. Each
// row starts from the text "10.0.0.1" with the limit of 8.
TEST_F(Dialog, KeysReplaceTheSelectionOfTheFocusedField) {
  struct row {
    // The field that gets the keys and the selection in it; an end of -1 reaches to the end of the
    // text.
    int focus, start, end;
    const char16_t* typed;
    const char16_t* text;  // the server field afterwards
    int caret;
  };
  // In the third row characters 3 to 5, "0.0", give way to "7": "10." + "7" + ".1" is "10.7.1",
  // with the caret behind the 7 at 4. In the second the text already has eight characters, so the
  // 9 is dropped.
  const row rows[] = {
      {ID_SERVER, 0, -1, u"h", u"h", 1},               // all selected: typed over
      {ID_SERVER, 8, 8, u"9", u"10.0.0.1", 8},          // at the end: the limit holds
      {ID_SERVER, 3, 6, u"7", u"10.7.1", 4},            // a part replaced
      {ID_SERVER, 0, 0, u"", u"10.0.0.1", 0},           // nothing typed: no change
      {ID_USER_NAME, 0, -1, u"bob", u"10.0.0.1", 0},    // another field has the keys
  };
  for (const row& r : rows) {
    probe = {};
    int start = -1, end = -1;
    headless_set_dialog_script([&](window_handle d, int) {
      // The script starts after WM_INITDIALOG, so the limit of 8 set there already holds.
      set_dialog_item_text(d, ID_SERVER, u"10.0.0.1");
      set_dialog_focus(d, r.focus);
      EXPECT_EQ(get_dialog_focus(d), r.focus);
      select_dialog_item_text(d, r.focus, r.start, r.end);
      dialog_type_keys(d, r.typed);
      get_dialog_item_text_selection(d, ID_SERVER, &start, &end);
      // Enter acts as OK: the procedure copies the server field and the dialog ends with IDOK.
      dialog_press_enter(d);
    });
    EXPECT_EQ(dialog_box(DIALOG_CONNECT, nullptr, connect_procedure, 0), IDOK) << r.start;
    EXPECT_EQ(probe.host_on_ok, r.text) << r.start;
    // The caret belongs to the server field, so it is checked only where that field had the keys.
    if (r.focus == ID_SERVER) {
      EXPECT_EQ((std::array{start, end}), (std::array{r.caret, r.caret})) << r.start;
    }
  }
}

TEST_F(Dialog, WithoutAFocusKeysGoNowhere) {
  headless_set_dialog_script([](window_handle d, int) {
    EXPECT_EQ(get_dialog_focus(d), -1);
    dialog_type_keys(d, u"x");
    set_dialog_focus(d, 4711);  // no such control: the focus stays where it was
    EXPECT_EQ(get_dialog_focus(d), -1);
    // Enter needs no focused field, unlike the letter typed above.
    dialog_press_enter(d);
  });
  EXPECT_EQ(dialog_box(DIALOG_CONNECT, nullptr, connect_procedure, 0), IDOK);
  EXPECT_EQ(probe.host_on_ok, u"");
  EXPECT_EQ(calls_of(WM_COMMAND).size(), 1u) << "only OK";
}

// A pick from the combo box's list fills the field, gives it the keys with all selected; a
// double tap then says so.
TEST_F(Dialog, PickAndDoubleTapOnTheComboList) {
  int start = -1, end = -1, focus = -1;
  headless_set_dialog_script([&](window_handle d, int) {
    // The focus starts in another field, so finding it on the combo box later shows that the pick
    // moved it.
    set_dialog_focus(d, ID_USER_NAME);
    dialog_double_click(d, ID_SERVER, 1);
    get_dialog_item_text_selection(d, ID_SERVER, &start, &end);
    focus = get_dialog_focus(d);
    // The list has two entries, so 5 selects nothing and sends nothing; the expected commands hold
    // one selection and one double tap.
    dialog_double_click(d, ID_SERVER, 5);  // no such entry
    dialog_click(d, IDOK);
  });
  EXPECT_EQ(dialog_box(DIALOG_CONNECT, nullptr, connect_procedure, 0), IDOK);
  EXPECT_EQ(probe.host_on_ok, u"host:3390") << "the limit of 8 holds for typing, not for a pick";
  EXPECT_EQ(focus, ID_SERVER);
  // "host:3390" has nine characters, so 0 to 9 is the whole text.
  EXPECT_EQ((std::array{start, end}), (std::array{0, 9}));
  std::vector<wparam> commands;
  for (const call& c : calls_of(WM_COMMAND)) commands.push_back(c.w);
  EXPECT_EQ(commands, (std::vector<wparam>{ID_SERVER | (CBN_SELCHANGE << 16),
                                           ID_SERVER | (CBN_DBLCLK << 16), IDOK}));
}

TEST(DialogTemplates, ConnectDialogControls) {
  const dialog_template* t = find_dialog_template(DIALOG_CONNECT);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::u16string(t->caption), u"Connect");
  EXPECT_EQ(std::u16string(t->font), u"MS Sans Serif");
  EXPECT_EQ(t->font_size, 8);
  EXPECT_EQ(t->cx, 150);
  EXPECT_EQ(t->cy, 114);
  EXPECT_EQ(t->ok_in_caption, 1);
  // Id, kind, text, x, y, width, height and style, in dialog units. Ids are plain numbers, so a
  // changed constant in the header cannot quietly change what is expected. Rows are compared by
  // index, so the order of the controls counts too.
  const control_template expected[] = {
      {-1, CONTROL_STATIC, u"Server IP Address: (Syntax : IP or IP:Port)", 5, 0, 139, 8, 0},
      {1242, CONTROL_PUSH_BUTTON, u"Clear IP Address List", 100, 84, 46, 25, 0x2000},
      {1255, CONTROL_COMBO_BOX, u"", 5, 10, 139, 48, 0x00200000},
      {1002, CONTROL_EDIT, u"", 5, 35, 81, 14, 0x0080},
      {-1, CONTROL_STATIC, u"User name (optional):", 5, 25, 68, 8, 0},
      {1003, CONTROL_EDIT, u"", 5, 65, 82, 14, 0x0020},
      {-1, CONTROL_STATIC, u"Password ,optional (gives limited security) :", 5, 55, 140, 8, 0},
      {1249, CONTROL_CHECK_BOX, u"Auto connect", 7, 85, 59, 10, 0},
      {1251, CONTROL_CHECK_BOX, u"Auto reconnect", 7, 99, 65, 10, 0},
  };
  // Must stop the test on a mismatch, because the loop below indexes both arrays up to this count.
  ASSERT_EQ(t->control_count, std::size(expected));
  for (size_t i = 0; i < std::size(expected); i++) {
    const control_template& a = t->controls[i];
    const control_template& e = expected[i];
    EXPECT_EQ(a.id, e.id) << i;
    EXPECT_EQ(a.kind, e.kind) << i;
    EXPECT_EQ(std::u16string(a.text), std::u16string(e.text)) << i;
    EXPECT_EQ((std::array{a.x, a.y, a.cx, a.cy}), (std::array{e.x, e.y, e.cx, e.cy})) << i;
    EXPECT_EQ(a.style, e.style) << i;
  }
}

TEST(DialogTemplates, OtherDialogsByCaptionSizeAndKeyControls) {
  // One dialog's outline: caption, font, size, whether OK sits in the caption, the number of
  // controls, and one control checked by its text.
  struct row {
    int id;
    const char16_t* caption;
    const char16_t* font;
    int cx, cy, ok, controls;
    int key_id;
    const char16_t* key_text;  // text of key_id, or of the first static when key_id is -1
  };
  const row rows[] = {
      {103, u"About Remote Client", u"Tahoma", 144, 121, 1, 8, 1261, u""},
      {146, u"Select zoom factor", u"System", 102, 38, 0, 3, 1265, u""},
      {1051, u"Other", u"MS Sans Serif", 132, 126, 0, 7, 1242, u"Browse"},
  };
  for (const row& r : rows) {
    const dialog_template* t = find_dialog_template(r.id);
    // Stops before t is used, as the lookup gives null for an id it does not know.
    ASSERT_NE(t, nullptr) << r.id;
    EXPECT_EQ(std::u16string(t->caption), r.caption);
    EXPECT_EQ(std::u16string(t->font), r.font);
    EXPECT_EQ((std::array{t->cx, t->cy, t->ok_in_caption}), (std::array{r.cx, r.cy, r.ok}));
    EXPECT_EQ(static_cast<int>(t->control_count), r.controls);
    // Stays 0 when no control has the id, so a missing control fails just like a wrong text.
    int found = 0;
    for (size_t i = 0; i < t->control_count; i++)
      if (t->controls[i].id == r.key_id) found = std::u16string(t->controls[i].text) == r.key_text;
    EXPECT_TRUE(found) << r.id;
  }
  // Two blanks in the program name; the icon control names icon 101.
  const dialog_template* about = find_dialog_template(103);
  // Controls are reached by position here: 0 is the icon and 1 the program name, so inserting a
  // control in front breaks these checks.
  EXPECT_EQ(std::u16string(about->controls[1].text), u"Orvin  Remote Client");
  EXPECT_EQ(about->controls[0].kind, CONTROL_ICON);
  EXPECT_EQ(std::u16string(about->controls[0].text), u"#101");
  const dialog_template* zoom = find_dialog_template(146);
  EXPECT_EQ((std::array{zoom->controls[0].x, zoom->controls[0].y, zoom->controls[0].cx,
                        zoom->controls[0].cy}),
            (std::array{7, 7, 70, 11}));  // narrowed for the factor beside it
}
