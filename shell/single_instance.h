// SPDX-License-Identifier: Apache-2.0
// One running copy per user and window: a later start that a window would serve hands its
// request (come to the front; connect to a server) to the running copy and ends with exit
// code 0 once that copy has confirmed it; without a confirmation it runs by itself. A
// headless run never takes part: automation must not depend on whether a window happens to
// be open. The name and its socket are the platform's (platform/single_instance.h); here is
// what a request holds.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Posted to the main window when a later start handed its request over (w: its number).
constexpr uint32_t MSG_INSTANCE_RAISE = 1341;

struct instance_request {
  std::string host;  // the server text to connect to (UTF-8, one line); empty: none
  std::string user;  // the user name for it (UTF-8, one line); empty: none
  bool operator==(const instance_request&) const = default;
};

// The request as sent: two lines, the server text and the user name.
std::string instance_request_text(const instance_request& request);
// The request that text holds; 0 when it is not two lines.
int instance_request_from(const std::string& text, instance_request* out);
// Hands request to the running copy of this user and registry file. 1 once it confirmed
// (this start is to end with 0); 0: this copy runs by itself, holding the name when it was
// free.
int instance_hand_over(const instance_request& request);
// UI thread, for MSG_INSTANCE_RAISE: the request of that number; 0 when there is none to
// carry out (its asker stopped waiting, or it is no request of ours, which is declined).
int instance_handed_request(wparam number, instance_request* out);
