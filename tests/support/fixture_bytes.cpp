// SPDX-License-Identifier: Apache-2.0
#include "tests/support/fixture_bytes.h"

bytes hex(const std::string& text) {
  bytes out;
  // i + 1 keeps a whole pair in reach: "0A B" gives 0A and stops at the B.
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      i++;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

stream stream_over(bytes& b) {
  stream s;
  s.data = s.cursor = b.data();
  s.end = b.data() + b.size();
  s.capacity = static_cast<unsigned>(b.size());
  return s;
}
