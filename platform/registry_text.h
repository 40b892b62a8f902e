// SPDX-License-Identifier: Apache-2.0
// One line of the registry text file, parsed and formatted. Used by the registry only
// (and its tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

enum registry_line_kind : int { REGISTRY_RAW, REGISTRY_SECTION, REGISTRY_VALUE };

struct registry_line {
  registry_line_kind kind = REGISTRY_RAW;
  std::string text;           // raw: the line as read; section: the key path inside [ ]
  std::string name;           // value name (UTF-8)
  uint32_t type = 0;          // REG_DWORD, REG_SZ, REG_BINARY
  std::vector<uint8_t> data;  // as queried: REG_SZ is UTF-16LE with its terminator
};

// Never fails: a line it cannot read becomes a raw line kept verbatim.
registry_line parse_registry_line(const std::string& line);
std::string format_registry_line(const registry_line& line);
// A value line from data as given to reg_set_value; 0 for an unknown type or a DWORD
// whose size is not 4.
int make_registry_value(const std::string& name, uint32_t type, const uint8_t* data,
                        uint32_t size, registry_line* out);
