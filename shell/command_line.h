// The command line of orvin-rd:
//   orvin-rd [HOST[:PORT]] [--user NAME] [--headless] [--registry FILE] [--snapshot FILE.png]
//            [--exit-after SECONDS] [--type TEXT] [--keyboard 0|1|2] [--fullscreen]
//            [--record TRACE]
//   orvin-rd --replay TRACE [--replay-fast] [other options but HOST and --record]
#pragma once

#include <string>

struct command_line_record {
  std::string host;  // "HOST" or "HOST:PORT"; empty when none
  std::string user;
  int headless = 0;
  std::string registry;
  std::string snapshot;
  int exit_after = 0;  // seconds; 0 when absent
  std::string type_text;  // UTF-8
  int keyboard = -1;      // 0, 1, 2; -1 when absent
  int fullscreen = 0;
  std::string record;  // write a session trace here
  std::string replay;  // show this trace instead of connecting
  int replay_fast = 0;  // replay as fast as possible instead of at recorded speed
};

extern command_line_record command_line;

// Fills command_line from argv (argv[0] is the program). 0 for an unknown option, a
// missing or bad value or a second host; the caller prints command_line_usage().
int parse_command_line(int argc, char** argv);
const char* command_line_usage();
