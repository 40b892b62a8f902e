// SPDX-License-Identifier: Apache-2.0
// What a later start hands over: a server text and a user name, one line each.
#include "shell/single_instance.h"

#include <algorithm>

#include "platform/single_instance.h"

std::string instance_request_text(const instance_request& request) {
  return request.host + "\n" + request.user + "\n";
}

int instance_request_from(const std::string& text, instance_request* out) {
  if (std::count(text.begin(), text.end(), '\n') != 2 || text.back() != '\n') return 0;
  size_t first = text.find('\n');
  *out = {text.substr(0, first), text.substr(first + 1, text.size() - first - 2)};
  return 1;
}

int instance_hand_over(const instance_request& request) {
  return single_instance_claim(single_instance_name(), instance_request_text(request));
}

int instance_handed_request(wparam number, instance_request* out) {
  std::string text;
  if (!single_instance_request(number, &text)) return 0;
  if (instance_request_from(text, out)) return 1;
  single_instance_answer(number, 0);  // its asker learns at once that nothing was done
  return 0;
}
