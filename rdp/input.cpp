// SPDX-License-Identifier: Apache-2.0
// Input PDUs and the events built on them: mouse events, scancode key events, typed
// characters through the keyboard translation.
#include "rdp/input.h"

#include "rdp/x224.h"
#include "rdp/keyboard.h"
#include "rdp/session_contract.h"
#include "rdp/share.h"

namespace {

constexpr uint8_t PDU_INPUT = 0x1C;
constexpr uint16_t INPUT_KEYBOARD = 4, INPUT_MOUSE = 0x8001;
constexpr uint16_t KEY_RELEASED = 0xC000;
constexpr uint64_t FILE_TIME_1970 = 0x019DB1DED53E8000ULL;

// Pointer flags by mouse_action (the double click is four left button events).
constexpr uint16_t pointer_flags[] = {0x0800, 0x9000, 0x1000, 0xA000, 0x2000};

}  // namespace

void input_event_send(uint32_t time, uint16_t message_type, uint16_t a, uint16_t b, uint16_t c) {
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
  return static_cast<uint32_t>((system_time_as_file_time() - FILE_TIME_1970) / 10000000ULL);
}

void key_event(uint8_t scancode, int pressed) {
  input_event_send(event_time(), INPUT_KEYBOARD, pressed ? 0 : KEY_RELEASED, scancode, 0);
}

void mouse_event(desktop_point at, mouse_action action) {
  uint16_t x = static_cast<uint16_t>(at.x), y = static_cast<uint16_t>(at.y);
  if (action != MOUSE_DOUBLE_CLICK) {
    input_event_send(event_time(), INPUT_MOUSE, pointer_flags[action], x, y);
    return;
  }
  for (int i = 0; i < 2; i++) {
    input_event_send(event_time(), INPUT_MOUSE, pointer_flags[MOUSE_LEFT_PRESS], x, y);
    input_event_send(event_time(), INPUT_MOUSE, pointer_flags[MOUSE_LEFT_RELEASE], x, y);
  }
}

void type_character(uint32_t c) {
  uint8_t low = static_cast<uint8_t>(c);
  int control = low < 32 && low != 8 && low != 9 && low != 13;
  translate_char(low, control, 1);
  translate_char(low, control, 0);
}

namespace {

int command_line_done = 0;

}  // namespace

void type_command_line_text() {
  if (command_line_done) return;
  command_line_done = 1;
  std::u16string text = utf8_to_wide(session_opts.type_text);
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    if (session_active) type_character(c);
  }
}
