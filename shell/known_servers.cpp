// SPDX-License-Identifier: Apache-2.0
#include "shell/known_servers.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rdp/session.h"
#include "platform/platform.h"
#include "shell/command_line.h"
#include "shell/shell_state.h"

namespace {

// Far beyond any list of servers one person uses, yet bounded: a larger file is not read.
constexpr size_t FILE_LIMIT = size_t{64} << 20;
constexpr size_t DIGEST_SIZE = 32;
constexpr size_t HEX_SIZE = 2 * DIGEST_SIZE;
constexpr int EXIT_REFUSED = 3;

struct known_line {
  std::string server;       // "host:port"; empty for a line kept as it was
  std::string fingerprint;  // lower-case hex
  std::string text;         // the line as read
};

// What was read, and whether it may be used: a file that was not read whole, or that
// someone else could have written, holds no trusted key and is never rewritten.
struct known_file {
  std::vector<known_line> lines;
  std::string problem;  // empty when usable; else why not, in words
};

// This string is the lookup key and is compared byte for byte, so two spellings of one host are
// two entries.
std::string server_name(const char* host, int port) {
  return std::string(host) + ":" + std::to_string(port);
}

// A name that would break the one-line-per-server format is never stored.
int storable(const std::string& server) {
  // Unsigned, so that the bytes of a UTF-8 name above 0x7F do not turn negative and fail the test
  // against the space.
  for (unsigned char c : server)
    if (c <= ' ' || c == 0x7F) return 0;
  return !server.empty();
}

// The slash stays on, so a file name can be appended directly: "/a/b" gives "/a/", and a bare "b"
// gives "./".
std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

int is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// "host:port fingerprint", tolerating CR line ends, tabs, runs of blanks and upper-case
// digits, as an editor or another system may leave them. Anything else is kept verbatim.
known_line parse_line(const std::string& text) {
  known_line l{"", "", text};
  size_t end = text.size();
  while (end && is_blank(text[end - 1])) end--;
  size_t split = 0;
  while (split < end && !is_blank(text[split])) split++;
  size_t digits = split;
  while (digits < end && is_blank(text[digits])) digits++;
  if (split == 0 || end - digits != HEX_SIZE) return l;
  std::string hex;
  for (size_t i = digits; i < end; i++) {
    char c = text[i];
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return l;
    hex += c;
  }
  l.server = text.substr(0, split);
  l.fingerprint = hex;
  return l;
}

// Why the file as opened may not be trusted; empty when it may.
std::string unusable_because(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "it is a directory";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_mode & S_IWOTH) return "every user may write to it";
  if (st.st_uid != geteuid() && st.st_uid != 0) return "it belongs to another user";
  if (static_cast<uint64_t>(st.st_size) > FILE_LIMIT) return "it is larger than 64 MiB";
  return "";
}

// Reads at most the limit and one byte more, so a file that grows under us is caught.
std::string read_bounded(int fd, std::string* problem) {
  std::string text;
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *problem = std::strerror(errno);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
    if (text.size() > FILE_LIMIT) {
      *problem = "it is larger than 64 MiB";
      break;
    }
  }
  return text;
}

known_file read_known() {
  known_file file;
  int fd = open(known_servers_file().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) file.problem = std::strerror(errno);  // missing: nothing stored yet
    return file;
  }
  struct stat st;
  std::string text;
  if (fstat(fd, &st) != 0) file.problem = std::strerror(errno);
  else file.problem = unusable_because(st);
  if (file.problem.empty()) text = read_bounded(fd, &file.problem);
  close(fd);
  if (!file.problem.empty()) return file;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    file.lines.push_back(parse_line(text.substr(at, end - at)));
    at = end + 1;
  }
  return file;
}

// Host names are not case-sensitive: "Server:3389" is the server "server:3389".
int same_server(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string find_fingerprint(const known_file& file, const std::string& server) {
  for (const known_line& l : file.lines)
    if (same_server(l.server, server)) return l.fingerprint;
  return "";
}

int write_all(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    done += static_cast<size_t>(n);
  }
  return 1;
}

// The whole file anew: an exclusive temporary file of mode 0600 in the same directory,
// written, synced and renamed over the old one, so a crash leaves one of them whole.
// Empty when written, else why not.
std::string write_lines(const std::vector<known_line>& lines) {
  std::string path = known_servers_file();
  std::string directory = directory_of(path);
  mkdir(directory.c_str(), 0700);  // the registry's directory; it fails harmlessly when there
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());  // O_EXCL, mode 0600: never someone's planted file
  if (fd < 0) return std::strerror(errno);
  std::string text;
  for (const known_line& l : lines)
    text += (l.server.empty() ? l.text : l.server + " " + l.fingerprint) + "\n";
  int ok = write_all(fd, text) && fsync(fd) == 0;
  int error = errno;
  ok = close(fd) == 0 && ok;
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = 0, error = errno;
  if (!ok) {
    unlink(temporary.c_str());
    return std::strerror(error ? error : EIO);
  }
  int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);  // the rename itself survives a crash
    close(dir);
  }
  return "";
}

// Stores (or replaces) the line of server in what was read and writes it all back; empty
// when written, else why not. A file that was not usable is never rewritten.
std::string store_in(known_file& file, const std::string& server, const std::string& hex) {
  if (!file.problem.empty()) return file.problem;
  if (!storable(server)) return "the server's name holds a blank or a control character";
  known_line entry{server, hex, ""};
  int replaced = 0;
  for (known_line& l : file.lines)
    if (same_server(l.server, server)) {
      l = entry;
      replaced = 1;
    }
  if (!replaced) file.lines.push_back(entry);
  return write_lines(file.lines);
}

// The exponent goes in before the modulus. That order is part of the stored format: swapping it
// would make the keys already on file look changed.
void digest(const uint8_t* modulus, size_t n, const uint8_t exponent[4], uint8_t out[DIGEST_SIZE]) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned length = 0;
  int ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
           EVP_DigestUpdate(ctx, exponent, 4) == 1 && EVP_DigestUpdate(ctx, modulus, n) == 1 &&
           EVP_DigestFinal_ex(ctx, out, &length) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) std::fill(out, out + DIGEST_SIZE, 0);
}

// Takes the digits in pairs, "ab12" becoming "AB:12"; decimal digits sort below 'a' and pass
// unchanged.
std::u16string colon_text(const std::string& hex) {
  std::u16string text;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (i) text += u':';
    for (size_t j = i; j < i + 2; ++j)
      text += static_cast<char16_t>(hex[j] >= 'a' ? hex[j] - 'a' + 'A' : hex[j]);
  }
  return text;
}

std::u16string wide(const std::string& text) { return utf8_to_wide(text); }

// A box of a small screen does not break "AA:BB:..." by itself: eight bytes to a line.
std::u16string in_lines(const std::u16string& fingerprint) {
  constexpr size_t LINE = 8 * 3;  // "AA:" a byte
  std::u16string text;
  for (size_t i = 0; i < fingerprint.size(); i += LINE) {
    if (i) text += u'\n';
    // Each line but the last gives up its closing colon to the line break. A SHA-256 text has 32 *
    // 3 - 1 = 95 characters: the lines start at 0, 24, 48 and 72, the first three take 23
    // characters, and the last asks for 24 and gets the 23 that are left.
    text += fingerprint.substr(i, LINE - (i + LINE < fingerprint.size()));
  }
  return text;
}

// modal_open is up just as long as the box is. Any answer other than Yes counts as a refusal.
int ask_user(const std::u16string& text, const std::u16string& caption, uint32_t flags) {
  shell_state.modal_open = 1;
  int answer = message_box(shell_state.main_window, text, caption, MB_YESNO | flags);
  shell_state.modal_open = 0;
  return answer == IDYES;
}

void warn_user(const std::string& text) {
  shell_state.modal_open = 1;
  message_box(shell_state.main_window, wide(text), u"Warning", MB_ICONWARNING);
  shell_state.modal_open = 0;
}

int ask_first_use(const std::string& server, const std::u16string& fingerprint) {
  return ask_user(u"First connection to " + wide(server) +
                      u". The server's key has the SHA-256 fingerprint\n" + in_lines(fingerprint) +
                      u"\nCompare it with the one the server's administrator gives you. Trust "
                      u"this key?",
                  u"Information", MB_ICONINFORMATION);
}

// The stored hex goes through colon_text too, so both fingerprints appear in the same form and can
// be compared by eye.
int ask_changed(const std::string& server, const std::string& stored,
                const std::u16string& fingerprint) {
  return ask_user(u"The key of " + wide(server) +
                      u" has changed. Someone may be in the middle, reading and changing "
                      u"everything you send, your password too.\nStored:\n" +
                      in_lines(colon_text(stored)) + u"\nNow:\n" + in_lines(fingerprint) +
                      u"\nConnect anyway and trust the new key?",
                  u"Warning", MB_ICONWARNING | MB_DEFBUTTON2);
}

// The run ends with the reason: headless there is no one to ask.
int refuse_headless(const std::string& text) {
  std::fprintf(stderr, "orvin-rd: %s\n", text.c_str());
  post_quit_message(EXIT_REFUSED);
  return 0;
}

int refuse_changed(const std::string& server, const std::string& stored,
                   const std::u16string& fingerprint) {
  return refuse_headless("the key of " + server + " has changed (stored " +
                         wide_to_utf8(colon_text(stored)) + ", now " + wide_to_utf8(fingerprint) +
                         "); someone may be in the middle. Refused; --accept-server-key "
                         "replaces the stored key.");
}

// Without a list that can be trusted whole, an unknown or changed key cannot be told
// apart from a known one: the connection is refused rather than the key trusted.
int refuse_unusable(int ask, const std::string& server, const std::string& problem) {
  std::string text = "the list of known servers " + known_servers_file() + " cannot be used (" +
                     problem + "), so the key of " + server + " cannot be checked. Refused.";
  if (!ask) return refuse_headless(text);
  text[0] = 'T';
  warn_user(text);
  return 0;
}

// What became of a key the user (or the first use) trusted: stored, or why not.
void tell_stored(int ask, const std::string& server, const std::u16string& fingerprint,
                 const std::string& failure) {
  std::string key = wide_to_utf8(fingerprint);
  std::string not_stored = " could not be stored in " + known_servers_file() + " (" + failure +
                           "): it is not checked at the next connection.";
  if (ask && !failure.empty()) warn_user("The key of " + server + not_stored);
  if (ask) return;
  std::fprintf(stderr, "orvin-rd: first connection to %s; its key %s%s\n", server.c_str(),
               key.c_str(), failure.empty() ? " is stored." : not_stored.c_str());
}

// --accept-server-key is for the connection the user asked for: the run's first attempt
// takes it, whatever it finds; nothing later sees it.
int take_accept_flag() {
  int accept = command_line.accept_server_key;
  command_line.accept_server_key = 0;
  return accept;
}

}  // namespace

std::string known_servers_file() { return directory_of(registry_file()) + "known_servers"; }

std::string fingerprint_hex(const uint8_t* modulus, size_t n, const uint8_t exponent[4]) {
  uint8_t d[DIGEST_SIZE];
  digest(modulus, n, exponent, d);
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  // High half first, so 0x3F becomes "3f"; 32 bytes give 64 digits.
  for (uint8_t b : d) hex += {DIGITS[b >> 4], DIGITS[b & 15]};
  return hex;
}

std::u16string fingerprint_text(const uint8_t* modulus, size_t n, const uint8_t exponent[4]) {
  return colon_text(fingerprint_hex(modulus, n, exponent));
}

std::string stored_fingerprint(const char* host, int port) {
  known_file file = read_known();
  return file.problem.empty() ? find_fingerprint(file, server_name(host, port)) : "";
}

int store(const char* host, int port, const uint8_t* modulus, size_t n,
          const uint8_t exponent[4], std::string* failure) {
  known_file file = read_known();
  std::string why = store_in(file, server_name(host, port), fingerprint_hex(modulus, n, exponent));
  if (failure) *failure = why;
  return why.empty();
}

int server_key_check(const char* host, int port, const uint8_t* modulus, size_t n,
                     const uint8_t exponent[4], int accept_changed) {
  known_file file = read_known();
  std::string server = server_name(host, port), now = fingerprint_hex(modulus, n, exponent);
  std::string stored = find_fingerprint(file, server);
  if (!file.problem.empty()) return SERVER_KEY_UNUSABLE;
  if (stored.empty()) return SERVER_KEY_FIRST_USE;
  if (stored == now) return SERVER_KEY_KNOWN;
  if (accept_changed && store_in(file, server, now).empty()) return SERVER_KEY_REPLACED;
  return SERVER_KEY_CHANGED;
}

void server_key_attempt_begins() {
  static int attempts = 0;
  if (attempts++ > 0) command_line.accept_server_key = 0;
}

int trust_server_key_for(int ask, const char* host, int port, const uint8_t* modulus,
                         size_t n, const uint8_t exponent[4]) {
  int accept = take_accept_flag();
  known_file file = read_known();
  std::string server = server_name(host, port), now = fingerprint_hex(modulus, n, exponent);
  if (!file.problem.empty()) return refuse_unusable(ask, server, file.problem);
  std::string stored = find_fingerprint(file, server);
  if (stored == now) return 1;
  std::u16string fingerprint = colon_text(now);
  if (stored.empty()) {
    if (ask && !ask_first_use(server, fingerprint)) return 0;
    tell_stored(ask, server, fingerprint, store_in(file, server, now));
    return 1;
  }
  if (accept) {
    std::string failure = store_in(file, server, now);
    if (failure.empty()) return 1;
    std::string text = "the changed key of " + server + " could not replace the stored one (" +
                       failure + "). Refused.";
    if (!ask) return refuse_headless(text);
    warn_user("T" + text.substr(1));
    return 0;
  }
  if (!ask) return refuse_changed(server, stored, fingerprint);
  if (!ask_changed(server, stored, fingerprint)) return 0;
  tell_stored(ask, server, fingerprint, store_in(file, server, now));
  return 1;
}

int trust_server_key(const uint8_t* modulus, size_t n, const uint8_t exponent[4]) {
  int width = 0, height = 0;
  int window = screen_size(&width, &height) != 0;
  return trust_server_key_for(window, session_peer_host(), session_peer_port(), modulus, n,
                              exponent);
}
