// SPDX-License-Identifier: Apache-2.0
// A client session with the scripted server for input tests: what the client's input
// handlers send is read back from the decrypted PDUs the server logged. Test thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/scripted_server.h"

// Connects once per process and runs until the session is active; false if it never was.
bool input_session_start();
// What the client sent on its own once the session was active (the command line's
// typing), before any test's collection.
std::vector<client_pdu> input_session_opening();
// Runs act, then the message loop until every PDU it sent has reached the server; returns
// those input PDUs, in order.
std::vector<client_pdu> input_session_collect(const std::function<void()>& act);
// The events of those PDUs as words: "+1E" key press, "-1E" release, "+x38"/"-x38" the
// extended forms, "ldown@160,140", "lup@..", "rdown@..", "rup@..", "move@..".
std::string input_session_events(const std::function<void()>& act);

// Characters below the blank go as Ctrl with their letter, except backspace, tab and
// return; a character above 255 goes by its low 8 bits. What each one types.
struct typed_character {
  uint32_t c;
  const char* events;
};
inline constexpr typed_character CONTROL_CHARACTERS[] = {
    {3, "+1D +2E -2E -1D"}, {8, "+0E -0E"}, {9, "+0F -0F"}, {13, "+1C -1C"},
    {26, "+1D +2C -2C -1D"}, {' ', "+39 -39"}, {0x20AC, "+x38 +12 -12 -x38"},
};
