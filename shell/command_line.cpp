// SPDX-License-Identifier: Apache-2.0
// Parsing of the command line into command_line, and the usage text made from the same table.
#include "shell/command_line.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "build_config.h"
#include "platform/platform.h"
#include "rdp/session_contract.h"
#include "shell/desktop_size.h"
#include "shell/server_host_text.h"

command_line_record command_line;

namespace {

constexpr char PROGRAM_NAME[] = "Orvin RD";
constexpr char PROGRAM_VERSION[] = ORVIN_VERSION;  // as the about dialog shows it

enum option_kind { OPTION_FLAG, OPTION_TEXT, OPTION_SECONDS, OPTION_KEYBOARD, OPTION_DEPTH, OPTION_SIZE };

struct option_entry {
  const char* name;
  const char* value;  // the value's name in the usage; null for a flag
  const char* meaning;
  option_kind kind;
  int command_line_record::*number;  // flags, keyboard and depth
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
    {"--depth", "8|15|16|24", "bits per pixel to ask the server for", OPTION_DEPTH, &R::depth,
     nullptr, nullptr},
    {"--size", "WxH|window", "desktop size to ask the server for (200x200 to 4096x2048)",
     OPTION_SIZE, nullptr, &R::size, nullptr},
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
  const char* end = text + std::strlen(text);
  int value = -1;
  auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || !*text || value < low || value > high) return -1;
  return value;
}

// Plain decimal seconds ("20", "0.5"), at least a millisecond; -1 otherwise. Read the same
// way in every locale: the user's decimal comma is not this option's.
double seconds_in(const char* text) {
  const char* end = text + std::strlen(text);
  if (!*text || std::strspn(text, "0123456789.") != std::strlen(text)) return -1;
  double value = -1;
  auto [stop, error] = std::from_chars(text, end, value, std::chars_format::fixed);
  if (error != std::errc() || stop != end || !std::isfinite(value) || value < 0.001 ||
      value > MAX_SECONDS)
    return -1;
  return value;
}

int apply(const option_entry& o, const char* value) {
  desktop_size_choice size;
  if (o.kind == OPTION_SIZE && !parse_desktop_size(value, &size)) return 0;
  if (o.kind == OPTION_TEXT || o.kind == OPTION_SIZE) {
    command_line.*o.text = value;
    return 1;
  }
  if (o.kind == OPTION_SECONDS) {
    double s = seconds_in(value);
    if (s < 0) return 0;
    command_line.*o.seconds = s;
    return 1;
  }
  int n = o.kind == OPTION_DEPTH ? number_in(value, 8, 24) : number_in(value, 0, 2);
  if (n < 0 || (o.kind == OPTION_DEPTH && !depth_can_be_offered(n))) return 0;
  command_line.*o.number = n;
  return 1;
}

const option_entry* option_named(std::string_view name) {
  for (const option_entry& o : options)
    if (name == o.name) return &o;
  return nullptr;
}

// The argument as the messages quote it.
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// HOST[:PORT]: checked as the connect dialog checks it, kept without the blanks around it.
std::string take_host(const char* arg) {
  if (!command_line.host.empty()) return "a second server " + quoted(arg) + " after " + quoted(command_line.host);
  std::u16string text = utf8_to_wide(arg);
  std::u16string problem = host_text_problem(text);
  if (!problem.empty()) return quoted(arg) + ": " + wide_to_utf8(problem);
  command_line.host = wide_to_utf8(trimmed_host_text(text));
  return "";
}

// "--name" or "--name=value" at argv[*i]; a value that is not joined on comes from the
// next argument. An empty result when the option was taken, else why not.
std::string take_option(int argc, char** argv, int* i) {
  std::string_view arg = argv[*i];
  size_t equals = arg.find('=');
  const option_entry* o = option_named(arg.substr(0, equals));
  if (!o) return "unknown option " + quoted(arg.substr(0, equals));
  if (o->kind == OPTION_FLAG) {
    if (equals != std::string_view::npos) return std::string(o->name) + " takes no value";
    command_line.*o->number = 1;
    return "";
  }
  const char* value = nullptr;
  if (equals != std::string_view::npos) value = argv[*i] + equals + 1;
  else if (*i + 1 < argc) value = argv[++*i];
  if (!value) return std::string(o->name) + " needs a value (" + o->value + ")";
  if (!apply(*o, value))
    return std::string(o->name) + " does not take " + quoted(value) + " (" + o->value + ")";
  return "";
}

// What the options ask for together; an empty result when it can be done.
std::string combination_fault() {
  const command_line_record& c = command_line;
  // A replay has no server to connect to, and recording it would only copy the trace.
  if (!c.replay.empty() && !c.host.empty()) return "--replay shows a trace: no server with it";
  if (!c.replay.empty() && !c.record.empty()) return "--replay and --record do not go together";
  if (c.replay_fast && c.replay.empty()) return "--replay-fast needs --replay";
  return "";
}

}  // namespace

int parse_command_line(int argc, char** argv, std::string* fault) {
  command_line = command_line_record();
  std::string why;
  int options_end = 0;
  for (int i = 1; i < argc && why.empty(); i++) {
    const char* arg = argv[i];
    if (!options_end && std::strcmp(arg, "--") == 0) options_end = 1;
    else if (!options_end && arg[0] == '-') why = take_option(argc, argv, &i);
    else why = take_host(arg);
  }
  if (why.empty()) why = combination_fault();
  if (fault) *fault = why;
  return why.empty();
}
std::string command_line_usage() {
  constexpr size_t COLUMN = 26;  // where the meanings start
  std::string usage = "usage: orvin-rd [OPTION]... [--] [HOST[:PORT]]\n"
                      "  HOST[:PORT]             connect to this server now (port 3389 when none;\n"
                      "                          an IPv6 address in brackets: [::1]:3389)\n"
                      "  --NAME=VALUE            the same as --NAME VALUE\n";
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
