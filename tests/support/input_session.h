// A client session with the scripted server for input tests: what the client's input
// handlers send is read back from the decrypted PDUs the server logged. Test thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/scripted_server.h"

// Connects once per process and runs until the session is active; false if it never was.
bool input_session_start();
// Every PDU the server has logged so far.
std::vector<client_pdu> input_session_log();
// Runs act, then the message loop until every PDU it sent has reached the server; returns
// those input PDUs, in order.
std::vector<client_pdu> input_session_collect(const std::function<void()>& act);
// The events of those PDUs as words: "+1E" key press, "-1E" release, "+x38"/"-x38" the
// extended forms, "ldown@160,140", "lup@..", "rdown@..", "rup@..", "move@..".
std::string input_session_events(const std::function<void()>& act);
