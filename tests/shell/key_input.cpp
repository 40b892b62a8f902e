// SPDX-License-Identifier: Apache-2.0
// From the toolkit's key events to the key events the server receives, per server keyboard:
// the FLTK backend's translation (platform/fltk/fltk_keys.h) makes the window messages, the
// handlers send, and the scripted server's log is read back.
#include "shell/key_input.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/fltk/fltk_keys.h"
#include "rdp/connection.h"
#include "rdp/input.h"
#include "rdp/session.h"
#include "shell/full_screen.h"
#include "shell/shell_state.h"
#include "tests/support/input_session.h"

namespace {

// Describes key presses as toolkit events, turns them into window messages, passes those to the
// input handlers and compares the server's event log with an expected string. A test builds its
// steps with down, up and tap; typed translates them one by one and deliver picks the handler. The
// handlers share input_state, shell_state and session_opts, so the fixture resets these around
// each test. The focus and message box tests bypass typed, because they also need mouse and focus
// calls or the handlers' return values.
enum : int { NONE = 0, CTRL = 1, ALT = 2 };

// One toolkit key event: down or up, the keysym, the modifiers held, the text typed.
struct key_step {
  int down;
  int keysym;
  // CTRL and ALT bits, combined with |. Shift has no bit: it shows only as its own key steps and
  // in the text, as "A" does for XK_a.
  int held;
  const char* text;
};
// A modifier's own press leaves its bit out; the keys pressed after it carry the bit. So Ctrl+C is
// down(XK_Control_L), then down(XK_c, "\x03", CTRL).
key_step down(int keysym, const char* text = "", int held = NONE) { return {1, keysym, held, text}; }
// Reports no held modifiers, even when a modifier is let go after this key, as in the Ctrl and Alt
// rows.
key_step up(int keysym) { return {0, keysym, NONE, ""}; }
// A key pressed and released with nothing else held.
std::vector<key_step> tap(int keysym, const char* text = "") { return {down(keysym, text), up(keysym)}; }

constexpr int ISO_LEVEL3_SHIFT = 0xFE03;
// Combined with the code point by |: 0x1000000 | 0x20AC gives 0x10020AC for the euro sign.
constexpr int UNICODE_KEYSYM = 0x1000000;  // a keysym for a character outside Latin-1

// Messages other than these three are ignored, and the handlers' results are dropped; a test that
// needs a result has to call the handler itself.
void deliver(const window_message& m) {
  if (m.message == WM_KEYDOWN) key_down_input(nullptr, m.message, m.w, m.l);
  if (m.message == WM_KEYUP) key_up_input(nullptr, m.message, m.w, m.l);
  if (m.message == WM_CHAR) char_input(nullptr, m.message, m.w, m.l);
}

// Each step is translated and its messages handled before the next step is translated, so handler
// state builds up in typing order. One step may yield several messages, hence the inner loop.
std::string typed(const std::vector<key_step>& steps) {
  return input_session_events([&] {
    for (const key_step& s : steps)
      for (const window_message& m :
           fltk_key_messages(s.down, s.keysym, s.held & CTRL, s.held & ALT, s.text))
        deliver(m);
  });
}

class KeyInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(input_session_start());
    // Forgets keys a previous test left held, which could otherwise add releases to this test's
    // log.
    input_state = {};
    shell_state.modal_open = 0;
  }
  // The setting is global and the tests change it; the tests that do not set a keyboard rely on
  // finding 0 here.
  void TearDown() override { session_opts.server_keyboard = 0; }
};

// One table line: the value for session_opts.server_keyboard, a label used only in failure
// messages, the steps, and the log they must produce.
struct key_row {
  int keyboard;
  const char* name;
  std::vector<key_step> steps;
  const char* events;
};

// "+1E" a press, "-1E" a release, "x" the extended flag, "e" the E1 prefix.
TEST_F(KeyInput, ToolkitKeysBecomeTheServerKeysOfEachKeyboard) {
  // Where the user's Shift or AltGr does not suit the server's keys, it is lifted, the character
  // sent with its own modifiers, and the user's key pressed again. With right Shift held, "A"
  // gives +36, then -36 to lift it, +2A +1E -1E -2A for the letter, +36 to restore it, and -36
  // when the user lets go. On keyboard 0 the apostrophe is a dead key: alone it is followed by the
  // space key, 39, while e acute is 28 followed by 12.
  const key_row rows[] = {
      {1, "a", tap(XK_a, "a"), "+1E -1E"},
      {1, "Alt+F", {down(XK_Alt_L), down(XK_f, "f", ALT), up(XK_f), up(XK_Alt_L)},
       "+38 +21 -21 -38"},
      {1, "Shift+Tab", {down(XK_Shift_L), down(XK_Tab, "\t"), up(XK_Tab), up(XK_Shift_L)},
       "+2A +0F -0F -2A"},
      {1, "Ctrl+Shift+X",
       {down(XK_Control_L), down(XK_Shift_L, "", CTRL), down(XK_x, "\x18", CTRL), up(XK_x),
        up(XK_Shift_L), up(XK_Control_L)},
       "+1D +2A +2D -2D -2A -1D"},
      {1, "Alt+Tab", {down(XK_Alt_L), down(XK_Tab, "\t", ALT), up(XK_Tab), up(XK_Alt_L)},
       "+38 +0F -0F -38"},
      {1, "Ctrl+C", {down(XK_Control_L), down(XK_c, "\x03", CTRL), up(XK_c), up(XK_Control_L)},
       "+1D +2E -2E -1D"},
      {1, "Ctrl+M is not Return",
       {down(XK_Control_L), down(XK_m, "\r", CTRL), up(XK_m), up(XK_Control_L)},
       "+1D +32 -32 -1D"},
      {1, "Ctrl+[", {down(XK_Control_L), down(XK_bracketleft, "\x1b", CTRL), up(XK_bracketleft),
                     up(XK_Control_L)},
       "+1D +1A -1A -1D"},
      {1, "Super+E", {down(XK_Super_L), down(XK_e, "e", ALT), up(XK_e), up(XK_Super_L)},
       "+x5B +12 -12 -x5B"},
      {1, "Esc is its key, not Ctrl+[", tap(XK_Escape, "\x1b"), "+01 -01"},
      {1, "Return", tap(XK_Return, "\r"), "+1C -1C"},
      {1, "BackSpace", tap(XK_BackSpace, "\b"), "+0E -0E"},
      {1, "the pad's Enter", tap(XK_KP_Enter, "\r"), "+x1C -x1C"},
      {1, "Left", tap(XK_Left), "+x4B -x4B"},
      {1, "Home", tap(XK_Home), "+x47 -x47"},
      {1, "Delete", tap(XK_Delete, "\x7f"), "+x53 -x53"},
      {1, "Page Up", tap(XK_Prior), "+x49 -x49"},
      {1, "Insert", tap(XK_Insert), "+x52 -x52"},
      {1, "auto-repeat", {down(XK_Down), down(XK_Down), up(XK_Down)}, "+x50 +x50 -x50"},
      {1, "the pad's 4", tap(XK_KP_4, "4"), "+4B -4B"},
      {1, "the pad's /", tap(XK_KP_Divide, "/"), "+x35 -x35"},
      {1, "the pad's decimal point", tap(XK_KP_Decimal, "."), "+53 -53"},
      {1, "right Ctrl", tap(XK_Control_R), "+x1D -x1D"},
      {1, "right Alt", tap(XK_Alt_R), "+x38 -x38"},
      {1, "right Shift types with the layout's Shift",
       {down(XK_Shift_R), down(XK_a, "A"), up(XK_a), up(XK_Shift_R)},
       "+36 -36 +2A +1E -1E -2A +36 -36"},
      {1, "Menu", tap(XK_Menu), "+x5D -x5D"},
      {1, "Print", tap(XK_Print), "+x37 -x37"},
      {1, "Alt+Print is SysRq", {down(XK_Alt_L), down(XK_Print, "", ALT), up(XK_Print), up(XK_Alt_L)},
       "+38 +54 -54 -38"},
      {1, "Pause", tap(XK_Pause), "+e1D +45 -e1D -45"},
      {1, "Num Lock", tap(XK_Num_Lock), "+45 -45"},
      {1, "Caps Lock stays with the user", tap(XK_Caps_Lock), ""},
      {1, "F12", tap(XK_F12), "+58 -58"},
      {1, "a breve is not sent", tap(UNICODE_KEYSYM | 0x103, "\xc4\x83"), ""},
      {1, "A ogonek is not sent", tap(UNICODE_KEYSYM | 0x104, "\xc4\x84"), ""},
      {1, "e dot is not sent", tap(UNICODE_KEYSYM | 0x117, "\xc4\x97"), ""},
      {1, "the euro sign is not on English (US)", tap(UNICODE_KEYSYM | 0x20AC, "\xe2\x82\xac"), ""},
      {0, "the euro sign on US International", tap(UNICODE_KEYSYM | 0x20AC, "\xe2\x82\xac"),
       "+x38 +06 -06 -x38"},
      {0, "a lone apostrophe", tap(XK_apostrophe, "'"), "+28 -28 +39 -39"},
      {0, "a lone quotation mark under Shift",
       {down(XK_Shift_L), down(XK_apostrophe, "\""), up(XK_apostrophe), up(XK_Shift_L)},
       "+2A -2A +2A +28 -28 -2A +39 -39 +2A -2A"},
      {0, "e acute composed", tap(XK_eacute, "\xc3\xa9"), "+28 -28 +12 -12"},
      {2, "@ under the user's AltGr",
       {down(ISO_LEVEL3_SHIFT), down(XK_2, "@"), up(XK_2), up(ISO_LEVEL3_SHIFT)},
       "+x38 -x38 +x38 +03 -03 -x38 +x38 -x38"},
      {2, "a lone tilde", tap(XK_asciitilde, "~"), "+x38 +1B -1B -x38 +39 -39"},
      {2, "Ctrl and the minus sign's key",
       {down(XK_Control_L), down(XK_minus, "-", CTRL), up(XK_minus), up(XK_Control_L)},
       "+1D +35 -35 -1D"},
  };
  // The rows share one session, and input_state is not reset between them, so a row must release
  // every key it presses or it can disturb the next one.
  for (const key_row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " on keyboard " + std::to_string(r.keyboard));
    session_opts.server_keyboard = r.keyboard;
    EXPECT_EQ(typed(r.steps), r.events);
  }
}

// What cannot be typed says so, once a character; what can does not.
TEST_F(KeyInput, ACharacterTheKeyboardCannotTypeBeeps) {
  session_opts.server_keyboard = 1;
  // The counter keeps running across tests, so only its growth is compared. The first and third
  // characters beep and the second does not: 1 + 0 + 1 = 2.
  int beeps = platform_cursor.beeps;
  typed(tap(UNICODE_KEYSYM | 0x103, "\xc4\x83"));
  typed(tap(XK_odiaeresis, "\xc3\xb6"));  // Alt 148 on English (US)
  typed(tap(UNICODE_KEYSYM | 0x2026, "\xe2\x80\xa6"));
  EXPECT_EQ(platform_cursor.beeps - beeps, 2);
}

// Neither the press nor the release of Return may reach the server, so the log holds only Ctrl and
// Alt. Typing the hotkey twice checks both directions from whichever state the window starts in,
// and leaves that state as it was.
TEST_F(KeyInput, CtrlAltReturnTogglesFullScreenAndSendsNoReturn) {
  const std::vector<key_step> hotkey = {down(XK_Control_L), down(XK_Alt_L, "", CTRL),
                                        down(XK_Return, "\r", CTRL | ALT), up(XK_Return),
                                        up(XK_Alt_L), up(XK_Control_L)};
  int before = full_screen_active();
  EXPECT_EQ(typed(hotkey), "+1D +38 -38 -1D");
  EXPECT_EQ(full_screen_active(), !before);
  EXPECT_EQ(typed(hotkey), "+1D +38 -38 -1D");
  EXPECT_EQ(full_screen_active(), before);
}

// Losing the keys releases what is held at the server; getting them back synchronizes (the
// lock states: none without a display). A key let go meanwhile is not released twice.
TEST_F(KeyInput, FocusChangesReleaseWhatIsHeldAndSynchronize) {
  // Ctrl, Right and the left button are down when the focus goes, so the loss itself logs -1D,
  // -x4D and lup@9,8, the button at its last position. Regaining focus adds sync:0. The two late
  // key releases must add nothing, which is why the expected text ends there.
  EXPECT_EQ(input_session_events([] {
              for (const window_message& m : fltk_key_messages(1, XK_Control_L, false, false, ""))
                deliver(m);
              for (const window_message& m : fltk_key_messages(1, XK_Right, true, false, ""))
                deliver(m);
              mouse_event({9, 8}, MOUSE_LEFT_PRESS);
              focus_lost_input(nullptr, WM_KILLFOCUS, 0, 0);
              focus_gained_input(nullptr, WM_SETFOCUS, 0, 0);
              for (const window_message& m : fltk_key_messages(0, XK_Control_L, false, false, ""))
                deliver(m);
              for (const window_message& m : fltk_key_messages(0, XK_Right, false, false, ""))
                deliver(m);
            }),
            "+1D +x4D ldown@9,8 -1D -x4D lup@9,8 sync:0");
}

// The handlers are called directly because deliver would discard the return values. An empty log
// alone would not show that the message was also declined.
TEST_F(KeyInput, AMessageBoxHoldsKeysBack) {
  shell_state.modal_open = 1;
  lresult results[3];
  EXPECT_EQ(input_session_events([&] {
              results[0] = key_down_input(nullptr, WM_KEYDOWN, 0x25, 1);
              results[1] = key_up_input(nullptr, WM_KEYUP, 0x25, 1);
              results[2] = char_input(nullptr, WM_CHAR, 'a', 1);
            }),
            "");
  for (lresult r : results) EXPECT_EQ(r, 1);  // declined: default processing
  // shell_state outlives the fixture, so a flag left at 1 would hold back input in later tests
  // that do not clear it themselves.
  shell_state.modal_open = 0;
}

}  // namespace
