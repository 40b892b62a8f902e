// Input PDUs and the key and mouse events built on them.
#include "rdp/input.h"

#include "rdp/share.h"

namespace {
constexpr uint8_t PDU_INPUT = 0x1C;
constexpr uint16_t INPUT_KEYBOARD = 4;
constexpr uint16_t KEY_RELEASED = 0xC000;
constexpr uint64_t FILE_TIME_1970 = 0x019DB1DED53E8000ULL;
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
