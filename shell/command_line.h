// SPDX-License-Identifier: Apache-2.0
// The command line of orvin-rd: an optional HOST[:PORT] and the options of the table in
// command_line.cpp, which also gives the usage text.
#pragma once

#include <string>

struct command_line_record {
  std::string host;  // "HOST", "HOST:PORT", "[IPv6]:PORT", checked and trimmed; empty when none
  std::string user;
  int headless = 0;
  std::string registry;
  std::string snapshot;
  double exit_after = 0;  // seconds, fractions allowed; 0 when absent
  std::string type_text;  // UTF-8
  int keyboard = -1;      // 0, 1, 2; -1 when absent
  int depth = 0;          // bits per pixel: 8, 15, 16, 24; 0 when absent
  std::string size;       // "WxH" or "window" (checked); empty when absent
  int fullscreen = 0;
  int help = 0;     // --help: print the usage on standard output and end with 0
  int version = 0;  // --version: print the name and version and end with 0
  int accept_server_key = 0;  // a changed server key replaces the stored one (used up once)
  std::string record;  // write a session trace here
  std::string replay;  // show this trace instead of connecting
  int replay_fast = 0;  // replay as fast as possible instead of at recorded speed
  bool operator==(const command_line_record&) const = default;
};

extern command_line_record command_line;  // parsed once at start, read by every part

// Fills command_line from argv (argv[0] is the program): options as "--name value" or
// "--name=value", "--" ending them, and one server text. 0 for an unknown option, a missing
// or bad value, a server text that names no server, a second one or options that do not go
// together; *fault (when given) then names the argument and what is wrong with it, and the
// caller prints it with command_line_usage().
int parse_command_line(int argc, char** argv, std::string* fault = nullptr);
// "usage: orvin-rd ..." with one line per option, ending with a newline.
std::string command_line_usage();
// "Orvin RD VERSION" and a newline.
std::string program_version_text();
