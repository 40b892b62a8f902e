/*
 * Remembers which key each host:port showed and decides whether a connection may go on with the
 * key it shows now. trust_server_key finds out whether there is a screen and hands over to
 * trust_server_key_for, which has server_key_check sort the key into one of four results and then
 * accepts, asks or refuses. Nothing is cached between calls: a lookup reads the file through
 * read_lines, and store reads it again, changes the entry and has write_lines replace the file.
 * Fingerprints are compared as hex and become colon text only for display.
 */
#include "shell/known_servers.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "net/net_worker.h"
#include "platform/platform.h"
#include "shell/command_line.h"
#include "shell/shell_state.h"

namespace {

constexpr size_t FILE_LIMIT = 1 << 20;  // far beyond any list of servers one person uses
constexpr size_t DIGEST_SIZE = 32;
constexpr int EXIT_REFUSED = 3;

// Either server and fingerprint are both taken from the line, or server is empty and text alone
// carries it; write_lines chooses by that.
struct known_line {
  std::string server;       // "host:port"; empty for a line kept as it was
  std::string fingerprint;  // hex
  std::string text;         // the line as read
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

std::vector<known_line> read_lines() {
  std::vector<known_line> lines;
  // O_NONBLOCK keeps the open from hanging on a FIFO of that name; the S_ISREG test below then
  // turns it away.
  int fd = open(known_servers_file().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return lines;
  struct stat st;
  std::string text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= FILE_LIMIT) {
    text.resize(static_cast<size_t>(st.st_size));
    ssize_t n = read(fd, text.data(), text.size());
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  close(fd);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    known_line l{"", "", text.substr(at, end - at)};
    size_t space = l.text.find(' ');
    // An entry has exactly one space, and not at the start: "a:3389 ab12" splits into server and
    // fingerprint. A line such as "# my own list" keeps an empty server and is written back
    // unchanged.
    if (space != std::string::npos && space > 0 && l.text.find(' ', space + 1) == std::string::npos) {
      l.server = l.text.substr(0, space);
      l.fingerprint = l.text.substr(space + 1);
    }
    lines.push_back(l);
    at = end + 1;
  }
  return lines;
}

// The whole file anew: an exclusive temporary file of mode 0600 in the same directory,
// written, synced and renamed over the old one, so a crash leaves one of them whole.
int write_lines(const std::vector<known_line>& lines) {
  std::string path = known_servers_file();
  std::string directory = directory_of(path);
  mkdir(directory.c_str(), 0700);  // the registry's directory; it fails harmlessly when there
  std::string temporary = path + ".XXXXXX";
  // mkstemp puts the real name into the string itself, so the rename and unlink below act on the
  // file just made. It must lie in the same directory, because a rename cannot cross file systems.
  int fd = mkstemp(temporary.data());  // O_EXCL, mode 0600: never someone's planted file
  if (fd < 0) return 0;
  std::string text;
  for (const known_line& l : lines) text += (l.server.empty() ? l.text : l.server + " " + l.fingerprint) + "\n";
  int ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The call stands before "&& ok" here and in the next line, so the sync and the close run even
  // after a failed write and the descriptor is not leaked.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  // On a failure the old file is still in place, and only the temporary one goes.
  if (!ok) unlink(temporary.c_str());
  int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);  // the rename itself survives a crash
    close(dir);
  }
  return ok;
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

// Headless: no one to ask; the run ends with the reason.
int refuse_changed(const std::string& server, const std::string& stored,
                   const std::u16string& fingerprint) {
  std::fprintf(stderr,
               "orvin-rd: the key of %s has changed (stored %s, now %s); someone may be in "
               "the middle. Refused; --accept-server-key replaces the stored key.\n",
               server.c_str(), wide_to_utf8(colon_text(stored)).c_str(),
               wide_to_utf8(fingerprint).c_str());
  // This only posts the quit: the caller first gets the 0 that refuses the key, and the message
  // loop ends with this code afterwards.
  post_quit_message(EXIT_REFUSED);
  return 0;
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
  std::string server = server_name(host, port);
  for (const known_line& l : read_lines())
    if (l.server == server) return l.fingerprint;
  return "";
}

int store(const char* host, int port, const uint8_t* modulus, size_t n,
          const uint8_t exponent[4]) {
  std::string server = server_name(host, port);
  if (!storable(server)) return 0;
  std::vector<known_line> lines = read_lines();
  known_line entry{server, fingerprint_hex(modulus, n, exponent), ""};
  int replaced = 0;
  // The loop does not stop at the first match: if the server is listed twice, both lines get the
  // new fingerprint, and stored_fingerprint, which takes the first, cannot return an old one.
  for (known_line& l : lines)
    if (l.server == server) {
      l = entry;
      replaced = 1;
    }
  if (!replaced) lines.push_back(entry);
  return write_lines(lines);
}

int server_key_check(const char* host, int port, const uint8_t* modulus, size_t n,
                     const uint8_t exponent[4], int accept_changed) {
  std::string stored = stored_fingerprint(host, port);
  if (stored.empty()) return SERVER_KEY_FIRST_USE;
  if (stored == fingerprint_hex(modulus, n, exponent)) return SERVER_KEY_KNOWN;
  // store runs only when accept_changed is set; if it fails, control falls through to
  // SERVER_KEY_CHANGED.
  if (accept_changed && store(host, port, modulus, n, exponent)) return SERVER_KEY_REPLACED;
  return SERVER_KEY_CHANGED;
}

int trust_server_key_for(int ask, const char* host, int port, const uint8_t* modulus,
                         size_t n, const uint8_t exponent[4]) {
  // Read before the check, which may rewrite the file; the messages about a changed key need the
  // old fingerprint.
  std::string stored = stored_fingerprint(host, port);
  int result = server_key_check(host, port, modulus, n, exponent, command_line.accept_server_key);
  if (result == SERVER_KEY_KNOWN) return 1;
  if (result == SERVER_KEY_REPLACED) {
    command_line.accept_server_key = 0;  // deliberate once; a reconnection is not
    return 1;
  }
  std::string server = server_name(host, port);
  std::u16string fingerprint = fingerprint_text(modulus, n, exponent);
  if (result == SERVER_KEY_FIRST_USE) {
    // A No leaves the file untouched, so the next connection to this server is a first use again.
    if (ask && !ask_first_use(server, fingerprint)) return 0;
    if (!ask)
      std::fprintf(stderr, "orvin-rd: first connection to %s; its key %s is stored.\n",
                   server.c_str(), wide_to_utf8(fingerprint).c_str());
    store(host, port, modulus, n, exponent);
    return 1;
  }
  if (!ask) return refuse_changed(server, stored, fingerprint);
  if (!ask_changed(server, stored, fingerprint)) return 0;
  store(host, port, modulus, n, exponent);
  return 1;
}

// Whether a screen can be measured decides if there is someone to ask; the size itself does not
// matter.
int trust_server_key(const uint8_t* modulus, size_t n, const uint8_t exponent[4]) {
  int width = 0, height = 0;
  int window = screen_size(&width, &height) != 0;
  return trust_server_key_for(window, net_state.server_host, net_state.port.load(), modulus, n,
                              exponent);
}
