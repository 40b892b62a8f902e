// Parsing of the command line into command_line, and the usage text made from the same table.
#include "shell/command_line.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "build_config.h"
#include "net/x224.h"

command_line_record command_line;

namespace {

constexpr char PROGRAM_NAME[] = "Orvin RD";
constexpr char PROGRAM_VERSION[] = ORVIN_VERSION;  // as the about dialog shows it

enum option_kind { OPTION_FLAG, OPTION_TEXT, OPTION_SECONDS, OPTION_KEYBOARD };

struct option_entry {
  const char* name;
  const char* value;  // the value's name in the usage; null for a flag
  const char* meaning;
  option_kind kind;
  int command_line_record::*number;  // flags and keyboard
  std::string command_line_record::*text;
  double command_line_record::*seconds;
};

using R = command_line_record;
// One row per option: the parser and the usage both read it.
constexpr option_entry options[] = {
    {"--user", "NAME", "the user name sent at logon", OPTION_TEXT, nullptr, &R::user, nullptr},
    {"--headless", nullptr, "no window", OPTION_FLAG, &R::headless, nullptr, nullptr},
    {"--registry", "FILE", "the settings file to use", OPTION_TEXT, nullptr, &R::registry, nullptr},
    {"--snapshot", "FILE.png", "write the desktop image at exit", OPTION_TEXT, nullptr,
     &R::snapshot, nullptr},
    {"--exit-after", "SECONDS", "end after that many seconds (0.5 too); 0 if a session "
     "ran, else 3", OPTION_SECONDS, nullptr, nullptr, &R::exit_after},
    {"--type", "TEXT", "type this text once the session has started", OPTION_TEXT, nullptr,
     &R::type_text, nullptr},
    {"--keyboard", "0|1|2", "server keyboard: US International, English (US), Danish",
     OPTION_KEYBOARD, &R::keyboard, nullptr, nullptr},
    {"--fullscreen", nullptr, "cover the whole screen", OPTION_FLAG, &R::fullscreen, nullptr,
     nullptr},
    {"--help", nullptr, "print this text and end", OPTION_FLAG, &R::help, nullptr, nullptr},
    {"--version", nullptr, "print the name and version and end", OPTION_FLAG, &R::version,
     nullptr, nullptr},
    {"--accept-server-key", nullptr, "a changed server key replaces the stored one",
     OPTION_FLAG, &R::accept_server_key, nullptr, nullptr},
    {"--record", "TRACE", "write a session trace of this run", OPTION_TEXT, nullptr,
     &R::record, nullptr},
    {"--replay", "TRACE", "show a recorded session instead of connecting", OPTION_TEXT,
     nullptr, &R::replay, nullptr},
    {"--replay-fast", nullptr, "with --replay: as fast as possible", OPTION_FLAG,
     &R::replay_fast, nullptr, nullptr},
};

constexpr double MAX_SECONDS = 86400.0 * 365;

// A whole decimal number in [low, high], or -1.
int number_in(const char* text, int low, int high) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < low || value > high) return -1;
  return static_cast<int>(value);
}

// Plain decimal seconds ("20", "0.5"), at least a millisecond; -1 otherwise. strtod alone
// would also take hex, exponents and "inf".
double seconds_in(const char* text) {
  if (!*text || std::strspn(text, "0123456789.") != std::strlen(text)) return -1;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (*end || !std::isfinite(value) || value < 0.001 || value > MAX_SECONDS) return -1;
  return value;
}

int apply(const option_entry& o, const char* value) {
  if (o.kind == OPTION_TEXT) {
    command_line.*o.text = value;
    return 1;
  }
  if (o.kind == OPTION_SECONDS) {
    double s = seconds_in(value);
    if (s < 0) return 0;
    command_line.*o.seconds = s;
    return 1;
  }
  int n = number_in(value, 0, 2);
  if (n < 0) return 0;
  command_line.*o.number = n;
  return 1;
}

}  // namespace

int parse_command_line(int argc, char** argv) {
  command_line = command_line_record();
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      if (!command_line.host.empty() || host_text_port(arg) < 0) return 0;
      command_line.host = arg;
      continue;
    }
    const option_entry* found = nullptr;
    for (const option_entry& o : options)
      if (std::strcmp(o.name, arg) == 0) found = &o;
    if (!found) return 0;
    if (found->kind == OPTION_FLAG) {
      command_line.*found->number = 1;
      continue;
    }
    if (i + 1 >= argc || !apply(*found, argv[++i])) return 0;
  }
  // A replay has no server to connect to, and recording it would only copy the trace.
  const command_line_record& c = command_line;
  if (!c.replay.empty() && (!c.host.empty() || !c.record.empty())) return 0;
  return c.replay_fast == 0 || !c.replay.empty();
}

std::string command_line_usage() {
  constexpr size_t COLUMN = 26;  // where the meanings start
  std::string usage = "usage: orvin-rd [HOST[:PORT]] [OPTION]...\n"
                      "  HOST[:PORT]             connect to this server now (port 3389 when none)\n";
  for (const option_entry& o : options) {
    std::string left = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
    left.resize(left.size() < COLUMN ? COLUMN : left.size() + 1, ' ');
    usage += left + o.meaning + "\n";
  }
  return usage;
}

std::string program_version_text() {
  return std::string(PROGRAM_NAME) + " " + PROGRAM_VERSION + "\n";
}
