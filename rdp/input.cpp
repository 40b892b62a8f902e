// SPDX-License-Identifier: Apache-2.0
// Input PDUs and the events built on them: mouse events, scancode key events, typed
// characters through the keyboard translation, and the record of what the user holds.
#include "rdp/input.h"

#include <algorithm>

#include "rdp/connection.h"
#include "rdp/x224.h"
#include "rdp/keyboard.h"
#include "rdp/session_contract.h"
#include "rdp/share.h"

// Turns pointer, wheel and key calls into input PDUs of one event each, and keeps input_state in
// step with them so that whatever is down can be released later. Every event leaves through
// input_event_send. Keys from the user go through key_down and key_up, which record the server key
// per local key and send only while input_ready holds; typed characters go through translate_char
// and leave that record alone. Pointer moves are compared with the last point sent and may wait
// for the frame interval. After a demand active, input_after_demand_active releases, synchronizes
// and types, in that order.
uint32_t input_local_toggles = 0;

namespace {

constexpr uint8_t PDU_INPUT = 0x1C;
constexpr uint16_t INPUT_SYNCHRONIZE = 0, INPUT_KEYBOARD = 4, INPUT_MOUSE = 0x8001;
// Two flags of the keyboard event together: 0x8000 is the release, 0x4000 says that the key was
// down before.
constexpr uint16_t KEY_RELEASED = 0xC000;
constexpr uint64_t FILE_TIME_1970 = 0x019DB1DED53E8000ULL;

// Pointer flags and the button each action presses (+) or releases (-); the double click
// is four left button events.
struct pointer_action {
  mouse_action action;
  uint16_t flags;
  // The bit in input_state.buttons, negated for a release; 0 leaves the buttons as they are.
  int button;
};
// 0x8000 marks a press, so left is 0x9000 down and 0x1000 up. The move has to stay in the first
// row, because action_of falls back to it for an action without a row.
constexpr pointer_action pointer_actions[] = {
    {MOUSE_MOVE, 0x0800, 0},          {MOUSE_LEFT_PRESS, 0x9000, 1},
    {MOUSE_LEFT_RELEASE, 0x1000, -1}, {MOUSE_RIGHT_PRESS, 0xA000, 2},
    {MOUSE_RIGHT_RELEASE, 0x2000, -2}, {MOUSE_MIDDLE_PRESS, 0xC000, 4},
    {MOUSE_MIDDLE_RELEASE, 0x4000, -4},
};
constexpr uint16_t POINTER_WHEEL = 0x0200, WHEEL_NEGATIVE = 0x0100;
// Eight notches carry a delta of at most 960; what is left beyond that is dropped.
constexpr int WHEEL_NOTCH = 120, WHEEL_MOST_EVENTS = 8;

void pointer_event(desktop_point at, const pointer_action& a) {
  input_event_send(event_time(), INPUT_MOUSE, a.flags, static_cast<uint16_t>(at.x),
                   static_cast<uint16_t>(at.y));
  input_state.sent = at;
  if (a.button > 0) input_state.buttons |= static_cast<uint8_t>(a.button);
  // For a release, -a.button is the bit again: right has -2, so ~2 clears bit 2 and keeps the
  // others.
  if (a.button < 0) input_state.buttons &= static_cast<uint8_t>(~-a.button);
}

const pointer_action& action_of(mouse_action action) {
  for (const pointer_action& a : pointer_actions)
    if (a.action == action) return a;
  return pointer_actions[0];
}

}  // namespace

void input_event_send(uint32_t time, uint16_t message_type, uint16_t a, uint16_t b, uint16_t c) {
  // 16 bytes: 4 for the count and pad, 12 for the one event. The number has to follow any change
  // to the fields below.
  stream& s = data_pdu_begin(16);
  out_u16_le(s, 1);  // number of events
  out_u16_le(s, 0);  // pad
  out_u32_le(s, time);
  out_u16_le(s, message_type);
  out_u16_le(s, a);
  out_u16_le(s, b);
  out_u16_le(s, c);
  out_finish(s);
  data_pdu_send(s, PDU_INPUT);
}

uint32_t event_time() {
  // File time counts 100 ns units from 1601, so ten million of them make a second.
  return static_cast<uint32_t>((system_time_as_file_time() - FILE_TIME_1970) / 10000000ULL);
}

// The prefix flags in key are already the event's own flag bits and pass through unchanged.
// Releasing AltGr (0x138) gives flags 0xC100 and code 0x38. The held record is not touched here.
void key_event(uint16_t key, int pressed) {
  uint16_t flags = static_cast<uint16_t>((key & (KEY_EXTENDED | KEY_EXTENDED1)) |
                                         (pressed ? 0 : KEY_RELEASED));
  input_event_send(event_time(), INPUT_KEYBOARD, flags, key & 0xFF, 0);
}

void mouse_event(desktop_point at, mouse_action action) {
  if (action != MOUSE_DOUBLE_CLICK) {
    pointer_event(at, action_of(action));
    return;
  }
  for (int i = 0; i < 2; i++) {
    pointer_event(at, action_of(MOUSE_LEFT_PRESS));
    pointer_event(at, action_of(MOUSE_LEFT_RELEASE));
  }
}

void mouse_wheel(desktop_point at, int delta) {
  for (int i = 0; i < WHEEL_MOST_EVENTS && delta != 0; i++) {
    // A delta of -300 goes out as -120, -120 and -60. The flags of a -120 step are 0x0388: wheel,
    // sign, and the low byte 0x88.
    int step = std::clamp(delta, -WHEEL_NOTCH, WHEEL_NOTCH);
    delta -= step;
    // The rotation is a 9-bit two's-complement number whose sign bit is WHEEL_NEGATIVE.
    uint16_t flags =
        static_cast<uint16_t>(POINTER_WHEEL | (step < 0 ? WHEEL_NEGATIVE : 0) | (step & 0xFF));
    input_event_send(event_time(), INPUT_MOUSE, flags, static_cast<uint16_t>(at.x),
                     static_cast<uint16_t>(at.y));
    input_state.sent = at;
  }
}

int input_move(desktop_point at) {
  int64_t now = session_now_ms();
  if (now - input_state.last_move_ms < POINTER_MOVE_INTERVAL_MS) {
    // A newer position overwrites the waiting one, so of several moves within a frame only the
    // last is kept.
    input_state.waiting = at;
    input_state.move_waiting = 1;
    return 1;
  }
  // This position is newer than a waiting one, which must not go out after it.
  input_state.move_waiting = 0;
  input_state.last_move_ms = now;
  if (!(at == input_state.sent)) pointer_event(at, action_of(MOUSE_MOVE));
  return 0;
}

void input_flush_move() {
  if (!input_state.move_waiting) return;
  input_state.move_waiting = 0;
  input_state.last_move_ms = session_now_ms();
  if (!(input_state.waiting == input_state.sent))
    pointer_event(input_state.waiting, action_of(MOUSE_MOVE));
}

void input_pointer_to(desktop_point at) {
  // Sent after the button event, the old move would pull the pointer away from where the button
  // was used.
  input_state.move_waiting = 0;
  if (!(at == input_state.sent)) pointer_event(at, action_of(MOUSE_MOVE));
}

namespace {

constexpr uint16_t SHIFT_LEFT = 0x2A, SHIFT_RIGHT = 0x36, ALTGR = 0x38 | KEY_EXTENDED;
constexpr uint16_t shortcut_keys[] = {0x1D, 0x1D | KEY_EXTENDED, 0x38, 0x5B | KEY_EXTENDED,
                                      0x5C | KEY_EXTENDED};

bool is_level_key(uint16_t key) {
  return key == SHIFT_LEFT || key == SHIFT_RIGHT || key == ALTGR;
}

// Shift and AltGr held by the user go up (lifted 1) or down again (0) around a character.
void lift_level_keys(int lifted) {
  // Only events are sent; the record stays as it is, so the second call finds the same keys to
  // press again.
  for (uint16_t key : input_state.held)
    if (is_level_key(key)) key_event(key, !lifted);
}

}  // namespace

// PHASE_RUNNING begins with the client info PDU, before a demand active has given a share id, so
// both are tested.
int input_ready() { return conn_phase == PHASE_RUNNING && share_state.share_id != 0; }

void key_down(unsigned local, uint16_t key) {
  if (local >= input_state.held.size() || !key) return;
  uint16_t& held = input_state.held[local];
  // A local key can come to mean another server key while it is down. The old one is released
  // first, since its record is about to be overwritten.
  if (held && held != key && input_ready()) key_event(held, 0);
  held = key;
  if (input_ready()) key_event(key, 1);
}

void key_up(unsigned local) {
  if (local >= input_state.held.size() || !input_state.held[local]) return;
  if (input_ready()) key_event(input_state.held[local], 0);
  // Cleared even when nothing could be sent, so a key let go before the share is active is not
  // released later.
  input_state.held[local] = 0;
}

int shortcut_modifier_held() {
  for (uint16_t key : input_state.held)
    if (std::find(std::begin(shortcut_keys), std::end(shortcut_keys), key) != std::end(shortcut_keys))
      return 1;
  return 0;
}

int server_key_held(uint16_t key) {
  return std::find(input_state.held.begin(), input_state.held.end(), key) != input_state.held.end();
}

void release_held_input() {
  for (unsigned i = 0; i < input_state.held.size(); i++) key_up(i);
  if (!input_ready()) return;
  // The waiting move goes before the button releases, so that they happen at the pointer's latest
  // position.
  input_flush_move();
  for (mouse_action release : {MOUSE_LEFT_RELEASE, MOUSE_RIGHT_RELEASE, MOUSE_MIDDLE_RELEASE}) {
    const pointer_action& a = action_of(release);
    if (input_state.buttons & -a.button) pointer_event(input_state.sent, a);
  }
}

// The releases go first: a server may keep its keys down over a synchronize event (xrdp
// does), whatever the event says.
void input_synchronize(uint32_t toggles) {
  release_held_input();
  if (input_ready())
    input_event_send(0, INPUT_SYNCHRONIZE, 0, static_cast<uint16_t>(toggles),
                     static_cast<uint16_t>(toggles >> 16));
}

namespace {

// Backspace, tab and return have keys of their own in the tables, so they are not typed with Ctrl.
int is_control(uint32_t c) { return c < 32 && c != 8 && c != 9 && c != 13; }

}  // namespace

int character_typable(uint32_t c) {
  // Character 3 is looked up as 0x63, the letter c.
  return keyboard_entry(session_opts.server_keyboard, is_control(c) ? c + 0x60 : c) != 0;
}

int type_character(uint32_t c) {
  if (!character_typable(c)) return 0;
  int control = is_control(c);
  // translate_char presses and releases the Shift or AltGr the character needs; the user's own
  // would mix with them, and go down again only when it is done.
  lift_level_keys(1);
  translate_char(c, control, 1);
  translate_char(c, control, 0);
  lift_level_keys(0);
  return 1;
}

int type_shortcut_character(uint32_t c) {
  constexpr uint32_t NOT_A_KEY =
      KEY_ACUTE | KEY_GRAVE | KEY_DIAERESIS | KEY_TILDE | KEY_CIRCUMFLEX | KEY_ALT_CODE;
  if (c < 32) c += 0x60;
  // Capitals use the entry of their small letter. Only the scancode is sent below, so whether
  // Shift applies depends on what the user holds.
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  uint32_t entry = keyboard_entry(session_opts.server_keyboard, c);
  if (!entry || (entry & NOT_A_KEY)) return 0;  // typed with more than its key
  key_event(entry & 0xFF, 1);
  key_event(entry & 0xFF, 0);
  return 1;
}

namespace {

// Kept outside the connection record, so a later connection does not type the text again.
int command_line_done = 0;

}  // namespace

void type_command_line_text() {
  if (command_line_done) return;
  command_line_done = 1;
  std::u16string text = utf8_to_wide(session_opts.type_text);
  // next_code_point advances i itself. Characters the keyboard cannot type are skipped.
  for (size_t i = 0; i < text.size();) {
    char32_t c = next_code_point(text, &i);
    if (session_active) type_character(c);
  }
}

void input_after_demand_active() {
  // Called here as well as in input_synchronize, because with no lock state on the latter is not
  // called.
  release_held_input();
  if (input_local_toggles) input_synchronize(input_local_toggles);
  type_command_line_text();
}
