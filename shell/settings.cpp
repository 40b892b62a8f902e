// SPDX-License-Identifier: Apache-2.0
// The settings store: every stored value under one registry key, loaded once when the
// client window is created and written back once at normal exit.
#include "shell/settings.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cwctype>
#include <string>

#include "gfx/view_state.h"
#include "platform/platform.h"
#include "rdp/session_contract.h"

settings_record settings;
int server_keyboard = 0;

namespace {

constexpr const char16_t* SETTINGS_KEY = u"Software\\KESTAVEL\\RD";
// A text is queried into this many bytes: 39 characters and the terminator.
constexpr uint32_t TEXT_QUERY_BYTES = 80;
// A sealed password is a few dozen bytes; anything far larger is not ours.
constexpr uint32_t PROTECTED_QUERY_BYTES = 1024;
constexpr size_t PASSWORD_FIELD_CHARS = 40;

// SETTING_UNUSED: a value older versions stored and nothing reads; it stays in the file as
// found and goes with a reset.
enum setting_kind { SETTING_NUMBER, SETTING_TEXT, SETTING_PROTECTED, SETTING_UNUSED };

struct setting_value {
  const char16_t* name;
  setting_kind kind;
  int minimum, maximum, number_default;  // numbers: a stored value outside reads as default
  const char16_t* text_default;
  int* number;
  std::u16string* text;
  bool (*allowed)(int);  // numbers taking only some values of their range; null: all
};

constexpr setting_value number(const char16_t* name, int minimum, int maximum, int fallback,
                               int* field, bool (*allowed)(int) = nullptr) {
  return {name, SETTING_NUMBER, minimum, maximum, fallback, nullptr, field, nullptr, allowed};
}

constexpr setting_value text(const char16_t* name, const char16_t* fallback,
                             std::u16string* field, setting_kind kind = SETTING_TEXT) {
  return {name, kind, 0, 0, 0, fallback, nullptr, field, nullptr};
}

// Numbers first, then texts, in the order they are loaded and saved.
constexpr setting_value setting_table[] = {
    number(u"zoom", 1, 3, 3, &view_state.zoom_mode),
    number(u"mousemove", 0, 1, 1, &settings.mousemove),
    number(u"language", 0, 2, 0, &server_keyboard),
    number(u"autorecon", 0, 1, 0, &settings.autorecon),
    number(u"azoom", 20, 30, 20, &view_state.zoom_factor),
    number(u"auto", 0, 1, 0, &settings.auto_connect),
    number(u"showwait", 0, 1, 1, &settings.showwait),
    number(u"landscape", 0, 1, 0, &view_state.landscape),
    {u"scroll_step", SETTING_UNUSED, 0, 0, 0, nullptr, nullptr, nullptr, nullptr},
    number(u"scale_filter", 0, 1, 0, &settings.scale_filter),
    number(u"fit_aspect", 0, 1, 0, &view_state.fit_aspect),
    number(u"allow_40bit", 0, 1, 1, &settings.allow_40bit),
    number(u"autologon", 0, 1, 1, &settings.autologon),
    number(u"connect_timeout", 1, 3600, 30, &settings.connect_timeout),
    number(u"depth", 8, 24, 8, &settings.depth, depth_can_be_offered),
    text(u"startimage", u"start.gif", &settings.startimage),
    text(u"desktop_size", u"800x600", &settings.desktop_size),
    text(u"host", u"", &settings.host),
    text(u"userid", u"", &settings.userid),
    text(u"u2", u"", &settings.password, SETTING_PROTECTED),
    text(u"hist0a", u"", &settings.history[0]),
    text(u"hist1a", u"", &settings.history[1]),
    text(u"hist2a", u"", &settings.history[2]),
    text(u"hist3a", u"", &settings.history[3]),
    text(u"hist4a", u"", &settings.history[4]),
    text(u"hist5a", u"", &settings.history[5]),
    text(u"hist6a", u"", &settings.history[6]),
    text(u"hist7a", u"", &settings.history[7]),
    text(u"hist8a", u"", &settings.history[8]),
    text(u"hist9a", u"", &settings.history[9]),
    text(u"hist10a", u"", &settings.history[10]),
    text(u"hist11a", u"", &settings.history[11]),
    text(u"hist12a", u"", &settings.history[12]),
    text(u"hist13a", u"", &settings.history[13]),
    text(u"hist14a", u"", &settings.history[14]),
    // Each server's own user name and sealed password, beside the values of old: "userid"
    // and "u2" stay those of the server last used, as an older version reads them.
    text(u"hist0u", u"", &settings.history_user[0]),
    text(u"hist1u", u"", &settings.history_user[1]),
    text(u"hist2u", u"", &settings.history_user[2]),
    text(u"hist3u", u"", &settings.history_user[3]),
    text(u"hist4u", u"", &settings.history_user[4]),
    text(u"hist5u", u"", &settings.history_user[5]),
    text(u"hist6u", u"", &settings.history_user[6]),
    text(u"hist7u", u"", &settings.history_user[7]),
    text(u"hist8u", u"", &settings.history_user[8]),
    text(u"hist9u", u"", &settings.history_user[9]),
    text(u"hist10u", u"", &settings.history_user[10]),
    text(u"hist11u", u"", &settings.history_user[11]),
    text(u"hist12u", u"", &settings.history_user[12]),
    text(u"hist13u", u"", &settings.history_user[13]),
    text(u"hist14u", u"", &settings.history_user[14]),
    text(u"hist0p", u"", &settings.history_password[0], SETTING_PROTECTED),
    text(u"hist1p", u"", &settings.history_password[1], SETTING_PROTECTED),
    text(u"hist2p", u"", &settings.history_password[2], SETTING_PROTECTED),
    text(u"hist3p", u"", &settings.history_password[3], SETTING_PROTECTED),
    text(u"hist4p", u"", &settings.history_password[4], SETTING_PROTECTED),
    text(u"hist5p", u"", &settings.history_password[5], SETTING_PROTECTED),
    text(u"hist6p", u"", &settings.history_password[6], SETTING_PROTECTED),
    text(u"hist7p", u"", &settings.history_password[7], SETTING_PROTECTED),
    text(u"hist8p", u"", &settings.history_password[8], SETTING_PROTECTED),
    text(u"hist9p", u"", &settings.history_password[9], SETTING_PROTECTED),
    text(u"hist10p", u"", &settings.history_password[10], SETTING_PROTECTED),
    text(u"hist11p", u"", &settings.history_password[11], SETTING_PROTECTED),
    text(u"hist12p", u"", &settings.history_password[12], SETTING_PROTECTED),
    text(u"hist13p", u"", &settings.history_password[13], SETTING_PROTECTED),
    text(u"hist14p", u"", &settings.history_password[14], SETTING_PROTECTED),
};

// The stored number when it fits 4 bytes and the value's range; its type is not checked.
int read_number(registry_key key, const setting_value& v) {
  uint8_t buffer[4] = {0, 0, 0, 0};  // a shorter value reads as its bytes, zero above
  uint32_t type = 0, size = sizeof buffer;
  if (!key || !reg_query_value(key, v.name, &type, buffer, &size)) return v.number_default;
  int value = int(uint32_t(buffer[0]) | uint32_t(buffer[1]) << 8 | uint32_t(buffer[2]) << 16 |
                  uint32_t(buffer[3]) << 24);
  bool fits = value >= v.minimum && value <= v.maximum && (!v.allowed || v.allowed(value));
  return fits ? value : v.number_default;
}

// 1 with the text when the value is there and fits the 80-byte query.
int read_text(registry_key key, const char16_t* name, std::u16string* text) {
  uint8_t buffer[TEXT_QUERY_BYTES];
  uint32_t type = 0, size = sizeof buffer;  // the type is not checked
  int ok = key && reg_query_value(key, name, &type, buffer, &size);
  if (ok) *text = wide_from_bytes(buffer, size < sizeof buffer ? size : sizeof buffer);
  OPENSSL_cleanse(buffer, sizeof buffer);  // it may have held a plain password
  return ok;
}

void write_number(registry_key key, const char16_t* name, int value) {
  uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                      uint8_t(value >> 24)};
  reg_set_value(key, name, REG_DWORD, bytes, 4);
}

void write_text(registry_key key, const char16_t* name, const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) bytes += {char(c & 0xff), char(c >> 8)};
  bytes += {'\0', '\0'};
  reg_set_value(key, name, REG_SZ, bytes.data(), uint32_t(bytes.size()));
}

// A password: sealed by the platform's data protection as REG_BINARY. A plain REG_SZ
// left by an older store still reads (under the text size rule); the next save seals it.
// A sealed value that does not open reads as empty.
std::u16string read_protected(registry_key key, const char16_t* name) {
  if (!key) return u"";
  std::string buffer(PROTECTED_QUERY_BYTES, '\0');
  uint32_t type = 0, size = PROTECTED_QUERY_BYTES;
  int ok = reg_query_value(key, name, &type, buffer.data(), &size);
  std::u16string text;
  std::string plain;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
  if (ok && type == REG_SZ && size <= TEXT_QUERY_BYTES) {
    text = wide_from_bytes(bytes, size);
  } else if (ok && type == REG_BINARY && unprotect_data(buffer.substr(0, size), &plain) &&
             plain.size() % 2 == 0 && plain.size() / 2 < PASSWORD_FIELD_CHARS) {
    text = wide_from_bytes(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  }
  OPENSSL_cleanse(buffer.data(), buffer.size());
  OPENSSL_cleanse(plain.data(), plain.size());
  return text;
}

// What a save did with the passwords that could not be sealed, for the one warning.
struct sealing_record {
  int failed = 0;         // a password was not saved
  int kept = 0;           // an earlier sealed one stays in its place
  int plain_removed = 0;  // a plain copy an older version left is gone
};

// When sealing fails (the device key is missing or not trusted) an earlier sealed value is
// kept, as the key that opens it may come back; an earlier plain copy is removed. Nothing
// is ever written unsealed; an empty password with none stored writes nothing.
void write_protected(registry_key key, const char16_t* name, const std::u16string& text,
                     sealing_record* sealing) {
  uint32_t type = 0, size = 0;
  int stored = reg_query_value(key, name, &type, nullptr, &size);
  if (text.empty() && !stored) return;  // a missing value reads as empty
  std::string plain, sealed;
  for (char16_t c : text) plain += {char(c & 0xff), char(c >> 8)};
  int kept = 0;
  if (protect_data(plain, &sealed)) {
    reg_set_value(key, name, REG_BINARY, sealed.data(), uint32_t(sealed.size()));
  } else if (type == REG_BINARY) {
    kept = sealing->kept = 1;
  } else {
    reg_delete_value(key, name);
    if (type == REG_SZ) sealing->plain_removed = 1;
  }
  if (sealed.empty() && (kept || !text.empty())) sealing->failed = 1;
  OPENSSL_cleanse(plain.data(), plain.size());
}

// Says what really became of the passwords: not saved, an older sealed one kept, a plain
// copy removed.
void warn_unsealed(const sealing_record& sealing) {
  if (!sealing.failed) return;
  std::u16string text = u"The password was not saved: the device key file is not usable.";
  if (sealing.kept) text += u" A password saved before is kept.";
  if (sealing.plain_removed)
    text += u" The password an older version kept in plain text was removed from the settings.";
  message_box(nullptr, text, u"Warning", MB_ICONWARNING);
}

int equal_ignoring_case(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); i++)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
      return 0;
  return 1;
}

// A null key (none stored yet) gives every default.
void load_value(registry_key key, const setting_value& v) {
  if (v.kind == SETTING_NUMBER)
    *v.number = read_number(key, v);
  else if (v.kind == SETTING_PROTECTED)
    *v.text = read_protected(key, v.name);
  else if (v.kind == SETTING_TEXT && !read_text(key, v.name, v.text))
    *v.text = v.text_default;
}

void save_value(registry_key key, const setting_value& v, sealing_record* sealing) {
  if (v.kind == SETTING_NUMBER)
    write_number(key, v.name, *v.number);
  else if (v.kind == SETTING_PROTECTED)
    write_protected(key, v.name, *v.text, sealing);
  else if (v.kind == SETTING_TEXT)
    write_text(key, v.name, *v.text);
}

// A password in memory is kept out of core dumps and away from other processes of the user.
void guard_passwords() {
  int any = !settings.password.empty();
  for (const std::u16string& p : settings.history_password) any |= !p.empty();
  if (any) hold_secrets();
}

}  // namespace

void load_settings() {
  registry_key key = nullptr;
  if (!reg_open_key(SETTINGS_KEY, &key)) key = nullptr;
  if (!registry_problem().empty())
    std::fprintf(stderr,
                 "orvin-rd: the settings file %s cannot be read (%s); the defaults are used "
                 "and the file is left as it is.\n",
                 registry_file().c_str(), registry_problem().c_str());
  for (const setting_value& v : setting_table) load_value(key, v);
  if (key) reg_close_key(key);
  keep_logon_with_server();
  guard_passwords();
}

namespace {

// Writes what changed to the file now; a failure is said on standard error.
int flush_and_close(registry_key key) {
  int ok = reg_flush_key(key);
  if (!ok)
    std::fprintf(stderr, "orvin-rd: the settings could not be saved to %s (%s).\n",
                 registry_file().c_str(), registry_problem().c_str());
  reg_close_key(key);
  return ok;
}

}  // namespace

int save_settings() {
  registry_key key;
  if (!reg_create_key(SETTINGS_KEY, &key)) return 0;
  keep_logon_with_server();
  sealing_record sealing;
  for (const setting_value& v : setting_table) save_value(key, v, &sealing);
  warn_unsealed(sealing);
  return flush_and_close(key);
}

// The values of old, "userid" and "u2", are those of the server last used: they go with
// its history entry.
void keep_logon_with_server() {
  int i = history_find(settings.host);
  if (i < 0) return;
  settings.history_user[i] = settings.userid;
  settings.history_password[i] = settings.password;
}

int history_find(const std::u16string& host) {
  for (int i = 0; i < HISTORY_ENTRIES; i++)
    if (!settings.history[i].empty() && equal_ignoring_case(settings.history[i], host)) return i;
  return -1;
}

// The key itself stays; only the values go.
int reset_settings() {
  registry_key key;
  if (!reg_open_key(SETTINGS_KEY, &key)) return 1;  // nothing stored: nothing to remove
  for (const setting_value& v : setting_table) reg_delete_value(key, v.name);
  return flush_and_close(key);
}
