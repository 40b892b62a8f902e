// SPDX-License-Identifier: Apache-2.0
#include "tests/support/input_session.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "rdp/session.h"
#include "rdp/input.h"
#include "tests/support/client_harness.h"

namespace {

scripted_server* server = nullptr;
size_t seen = 0;       // log entries already handed out
size_t opening = 0;    // log entries up to the first collection's marker
uint16_t marker = 0;   // numbers the synchronize events that close each collection

bool marker_logged(uint16_t m) {
  std::vector<client_pdu> log = scripted_server_log(*server);
  for (size_t i = seen; i < log.size(); i++)
    if (log[i].data_type == 0x1C && log[i].events.size() == 1 &&
        log[i].events[0].message_type == 0 && log[i].events[0].flags == m)
      return true;
  return false;
}

struct named {
  uint16_t flags;
  const char* name;
};

constexpr named key_forms[] = {
    {0x0000, "+"}, {0xC000, "-"}, {0x0100, "+x"}, {0xC100, "-x"}, {0x0200, "+e"}, {0xC200, "-e"}};
constexpr named pointer_forms[] = {{0x0800, "move"}, {0x9000, "ldown"}, {0x1000, "lup"},
                                   {0xA000, "rdown"}, {0x2000, "rup"},  {0xC000, "mdown"},
                                   {0x4000, "mup"}};

const char* name_of(const named* table, size_t count, uint16_t flags, const char* otherwise) {
  for (size_t i = 0; i < count; i++)
    if (table[i].flags == flags) return table[i].name;
  return otherwise;
}

std::string event_word(const client_input_event& e) {
  char word[48];
  if (e.message_type == 4) {
    std::snprintf(word, sizeof word, "%s%02X",
                  name_of(key_forms, std::size(key_forms), e.flags, "?"), e.param1);
    return word;
  }
  if (e.message_type == 0) return "sync:" + std::to_string(e.param1 | e.param2 << 16);
  if (e.message_type != 0x8001) return "type" + std::to_string(e.message_type);
  if (e.flags & 0x0200) {  // the wheel: a 9-bit two's-complement turn
    int turn = (e.flags & 0x0100) ? int(e.flags & 0xFF) - 256 : int(e.flags & 0xFF);
    std::snprintf(word, sizeof word, "wheel%+d@%u,%u", turn, e.param1, e.param2);
    return word;
  }
  std::snprintf(word, sizeof word, "%s@%u,%u",
                name_of(pointer_forms, std::size(pointer_forms), e.flags, "mouse?"), e.param1,
                e.param2);
  return word;
}

}  // namespace

bool input_session_start() {
  harness_setup();
  if (server) return server->stage == STAGE_UPDATES_SENT && conn_phase == 6;
  server = new scripted_server();
  server->config.read_timeout_ms = 600000;
  if (!scripted_server_start(*server)) return false;
  harness_connect(server->port);
  bool up = harness_run_until(
      [] { return server->stage == STAGE_UPDATES_SENT && conn_phase == 6; }, 30000);
  // What the client sent on its own at the start (the command line's typing) may still be
  // on its way to the server: a marker behind it, so later collections start after it.
  if (up) input_session_collect([] {});
  opening = seen;
  return up;
}

std::vector<client_pdu> input_session_opening() {
  std::vector<client_pdu> log = scripted_server_log(*server);
  log.resize(std::min(opening, log.size()));
  return log;
}

std::vector<client_pdu> input_session_collect(const std::function<void()>& act) {
  act();
  uint16_t m = ++marker;
  input_event_send(0, 0, m, 0, 0);
  harness_run_until([m] { return marker_logged(m); }, 10000);
  std::vector<client_pdu> log = scripted_server_log(*server), out;
  for (size_t i = seen; i < log.size(); i++) {
    if (log[i].data_type != 0x1C) continue;
    if (log[i].events.size() == 1 && log[i].events[0].message_type == 0 &&
        log[i].events[0].flags == m) {
      seen = i + 1;
      break;
    }
    out.push_back(log[i]);
  }
  return out;
}

std::string input_session_events(const std::function<void()>& act) {
  std::string text;
  for (const client_pdu& p : input_session_collect(act))
    for (const client_input_event& e : p.events) {
      if (!text.empty()) text += ' ';
      text += event_word(e);
    }
  return text;
}
