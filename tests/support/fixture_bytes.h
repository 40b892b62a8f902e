// SPDX-License-Identifier: Apache-2.0
// Byte fixtures shared by the unit tests: literal bytes written as hex, joined, and read
// through a stream as a received packet would be. Test support only; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wire/stream.h"

using bytes = std::vector<uint8_t>;

// The bytes of pairs of hex digits; spaces between pairs are skipped, a lone last digit
// is ignored.
bytes hex(const std::string& text);

bytes operator+(bytes a, const bytes& b);

// A stream reading b from its start to its end (b must outlive it).
stream stream_over(bytes& b);
