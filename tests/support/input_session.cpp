// SPDX-License-Identifier: Apache-2.0
#include "tests/support/input_session.h"

#include <algorithm>
#include <cstdio>

#include "rdp/session.h"
#include "rdp/input.h"
#include "tests/support/client_harness.h"

namespace {

// Keeps one client connected to one scripted server for the whole test process and turns the
// client's input into text. A collection runs the test's action, then sends a synchronize event
// with a fresh number. PDUs arrive in order, so once that number is in the server's log,
// everything the action sent is there too. input_session_start comes first, because the other
// calls dereference server.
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

std::string event_word(const client_input_event& e) {
  char word[48];
  if (e.message_type == 4) {
    // Flags 0xC100 with code 0x38 give "-x38"; a combination not listed gives "?".
    const char* form = e.flags == 0 ? "+" : e.flags == 0xC000 ? "-" : e.flags == 0x0100 ? "+x"
                                                              : e.flags == 0xC100 ? "-x" : "?";
    std::snprintf(word, sizeof word, "%s%02X", form, e.param1);
    return word;
  }
  struct named { uint16_t flags; const char* name; };
  static constexpr named pointer[] = {
      {0x0800, "move"}, {0x9000, "ldown"}, {0x1000, "lup"}, {0xA000, "rdown"}, {0x2000, "rup"}};
  const char* name = "mouse?";
  for (const named& n : pointer)
    if (n.flags == e.flags) name = n.name;
  std::snprintf(word, sizeof word, "%s@%u,%u", name, e.param1, e.param2);
  // Types other than keys and mouse show their number, so a stray synchronize event reads "type0".
  return e.message_type == 0x8001 ? word : "type" + std::to_string(e.message_type);
}

}  // namespace

bool input_session_start() {
  harness_setup();
  // A later call opens nothing new and only tells whether the first session is still up.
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
  // Taken from the log's first entry, so the PDUs of the connection sequence and the first marker
  // are included.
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
      // Only a marker that was found moves seen. After a time-out it stays, and the next
      // collection starts from the same entry.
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
