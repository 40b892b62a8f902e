// Parsing of the command line into command_line.
#include "shell/command_line.h"

#include <cstdlib>
#include <cstring>

command_line_record command_line;

namespace {

enum option_kind { OPTION_FLAG, OPTION_TEXT, OPTION_SECONDS, OPTION_KEYBOARD };

struct option_entry {
  const char* name;
  option_kind kind;
  int command_line_record::*flag;
  std::string command_line_record::*text;
};

constexpr option_entry options[] = {
    {"--user", OPTION_TEXT, nullptr, &command_line_record::user},
    {"--headless", OPTION_FLAG, &command_line_record::headless, nullptr},
    {"--registry", OPTION_TEXT, nullptr, &command_line_record::registry},
    {"--snapshot", OPTION_TEXT, nullptr, &command_line_record::snapshot},
    {"--exit-after", OPTION_SECONDS, &command_line_record::exit_after, nullptr},
    {"--type", OPTION_TEXT, nullptr, &command_line_record::type_text},
    {"--keyboard", OPTION_KEYBOARD, &command_line_record::keyboard, nullptr},
    {"--fullscreen", OPTION_FLAG, &command_line_record::fullscreen, nullptr},
    {"--record", OPTION_TEXT, nullptr, &command_line_record::record},
    {"--replay", OPTION_TEXT, nullptr, &command_line_record::replay},
    {"--replay-fast", OPTION_FLAG, &command_line_record::replay_fast, nullptr},
};

// A whole decimal number in [low, high], or -1.
int number_in(const char* text, int low, int high) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < low || value > high) return -1;
  return static_cast<int>(value);
}

int apply(const option_entry& o, const char* value) {
  if (o.kind == OPTION_TEXT) {
    command_line.*o.text = value;
    return 1;
  }
  int n = o.kind == OPTION_SECONDS ? number_in(value, 1, 86400 * 365) : number_in(value, 0, 2);
  if (n < 0) return 0;
  command_line.*o.flag = n;
  return 1;
}

}  // namespace

int parse_command_line(int argc, char** argv) {
  command_line = command_line_record();
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      if (!command_line.host.empty()) return 0;
      command_line.host = arg;
      continue;
    }
    const option_entry* found = nullptr;
    for (const option_entry& o : options)
      if (std::strcmp(o.name, arg) == 0) found = &o;
    if (!found) return 0;
    if (found->kind == OPTION_FLAG) {
      command_line.*found->flag = 1;
      continue;
    }
    if (i + 1 >= argc || !apply(*found, argv[++i])) return 0;
  }
  // A replay has no server to connect to, and recording it would only copy the trace.
  const command_line_record& c = command_line;
  if (!c.replay.empty() && (!c.host.empty() || !c.record.empty())) return 0;
  return c.replay_fast == 0 || !c.replay.empty();
}

const char* command_line_usage() {
  return "usage: orvin-rd [HOST[:PORT]] [--user NAME] [--headless] [--registry FILE]\n"
         "                [--snapshot FILE.png] [--exit-after SECONDS] [--type TEXT]\n"
         "                [--keyboard 0|1|2] [--fullscreen] [--record TRACE]\n"
         "       orvin-rd --replay TRACE [--replay-fast] [options but HOST and --record]\n";
}
