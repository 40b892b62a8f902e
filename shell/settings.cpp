// The settings store: every stored value under one registry key, loaded once when the
// client window is created and written back once at normal exit.
#include "shell/settings.h"

#include <openssl/crypto.h>

#include <string>

#include "gfx/view_state.h"
#include "platform/platform.h"

settings_record settings;
int server_keyboard = 0;

namespace {

constexpr const char16_t* SETTINGS_KEY = u"Software\\KESTAVEL\\RD";
// A text is queried into this many bytes: 39 characters and the terminator.
constexpr uint32_t TEXT_QUERY_BYTES = 80;
// A sealed password is a few dozen bytes; anything far larger is not ours.
constexpr uint32_t PROTECTED_QUERY_BYTES = 1024;
constexpr size_t PASSWORD_FIELD_CHARS = 40;

enum setting_kind { SETTING_NUMBER, SETTING_TEXT, SETTING_PROTECTED };

struct setting_value {
  const char16_t* name;
  setting_kind kind;
  int number_default;
  const char16_t* text_default;
  int* number;
  std::u16string* text;
};

// Numbers first, then texts, in the order they are loaded and saved.
constexpr setting_value setting_table[] = {
    {u"zoom", SETTING_NUMBER, 3, nullptr, &view_state.zoom_mode, nullptr},
    {u"mousemove", SETTING_NUMBER, 1, nullptr, &settings.mousemove, nullptr},
    {u"language", SETTING_NUMBER, 0, nullptr, &server_keyboard, nullptr},
    {u"autorecon", SETTING_NUMBER, 0, nullptr, &settings.autorecon, nullptr},
    {u"azoom", SETTING_NUMBER, 20, nullptr, &view_state.zoom_factor, nullptr},
    {u"auto", SETTING_NUMBER, 0, nullptr, &settings.auto_connect, nullptr},
    {u"showwait", SETTING_NUMBER, 1, nullptr, &settings.showwait, nullptr},
    {u"landscape", SETTING_NUMBER, 0, nullptr, &view_state.landscape, nullptr},
    {u"scroll_step", SETTING_NUMBER, 80, nullptr, &settings.scroll_step, nullptr},
    {u"scale_filter", SETTING_NUMBER, 0, nullptr, &settings.scale_filter, nullptr},
    {u"connect_timeout", SETTING_NUMBER, 30, nullptr, &settings.connect_timeout, nullptr},
    {u"startimage", SETTING_TEXT, 0, u"start.gif", nullptr, &settings.startimage},
    {u"host", SETTING_TEXT, 0, u"", nullptr, &settings.host},
    {u"userid", SETTING_TEXT, 0, u"", nullptr, &settings.userid},
    {u"u2", SETTING_PROTECTED, 0, u"", nullptr, &settings.u2},
    {u"hist0a", SETTING_TEXT, 0, u"", nullptr, &settings.history[0]},
    {u"hist1a", SETTING_TEXT, 0, u"", nullptr, &settings.history[1]},
    {u"hist2a", SETTING_TEXT, 0, u"", nullptr, &settings.history[2]},
    {u"hist3a", SETTING_TEXT, 0, u"", nullptr, &settings.history[3]},
    {u"hist4a", SETTING_TEXT, 0, u"", nullptr, &settings.history[4]},
    {u"hist5a", SETTING_TEXT, 0, u"", nullptr, &settings.history[5]},
    {u"hist6a", SETTING_TEXT, 0, u"", nullptr, &settings.history[6]},
    {u"hist7a", SETTING_TEXT, 0, u"", nullptr, &settings.history[7]},
    {u"hist8a", SETTING_TEXT, 0, u"", nullptr, &settings.history[8]},
    {u"hist9a", SETTING_TEXT, 0, u"", nullptr, &settings.history[9]},
    {u"hist10a", SETTING_TEXT, 0, u"", nullptr, &settings.history[10]},
    {u"hist11a", SETTING_TEXT, 0, u"", nullptr, &settings.history[11]},
    {u"hist12a", SETTING_TEXT, 0, u"", nullptr, &settings.history[12]},
    {u"hist13a", SETTING_TEXT, 0, u"", nullptr, &settings.history[13]},
    {u"hist14a", SETTING_TEXT, 0, u"", nullptr, &settings.history[14]},
};

int read_number(const char16_t* name, int fallback) {
  registry_key key;
  if (!reg_open_key(SETTINGS_KEY, &key)) return fallback;
  uint8_t buffer[4] = {0, 0, 0, 0};  // a shorter value reads as its bytes, zero above
  uint32_t type = 0, size = sizeof buffer;
  int ok = reg_query_value(key, name, &type, buffer, &size);
  reg_close_key(key);
  if (!ok) return fallback;
  return int(uint32_t(buffer[0]) | uint32_t(buffer[1]) << 8 | uint32_t(buffer[2]) << 16 |
             uint32_t(buffer[3]) << 24);
}

// 1 with the text when the value is there and fits the 80-byte query.
int read_text(const char16_t* name, std::u16string* text) {
  registry_key key;
  if (!reg_open_key(SETTINGS_KEY, &key)) return 0;
  uint8_t buffer[TEXT_QUERY_BYTES];
  uint32_t type = 0, size = sizeof buffer;  // the type is not checked
  int ok = reg_query_value(key, name, &type, buffer, &size);
  reg_close_key(key);
  if (ok) *text = wide_from_bytes(buffer, size < sizeof buffer ? size : sizeof buffer);
  OPENSSL_cleanse(buffer, sizeof buffer);  // it may have held a plain password
  return ok;
}

void write_number(const char16_t* name, int value) {
  registry_key key;
  if (!reg_create_key(SETTINGS_KEY, &key)) return;
  uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                      uint8_t(value >> 24)};
  reg_set_value(key, name, REG_DWORD, bytes, 4);
  reg_close_key(key);
}

void write_text(const char16_t* name, const std::u16string& text) {
  registry_key key;
  if (!reg_create_key(SETTINGS_KEY, &key)) return;
  std::string bytes;
  for (char16_t c : text) bytes += {char(c & 0xff), char(c >> 8)};
  bytes += {'\0', '\0'};
  reg_set_value(key, name, REG_SZ, bytes.data(), uint32_t(bytes.size()));
  reg_close_key(key);
}

}  // namespace

namespace {

// The password: sealed by the platform's data protection as REG_BINARY. A plain REG_SZ
// left by an older store still reads (under the text size rule); the next save seals it.
// A sealed value that does not open reads as empty.
std::u16string read_protected(const char16_t* name) {
  registry_key key;
  if (!reg_open_key(SETTINGS_KEY, &key)) return u"";
  std::string buffer(PROTECTED_QUERY_BYTES, '\0');
  uint32_t type = 0, size = PROTECTED_QUERY_BYTES;
  int ok = reg_query_value(key, name, &type, buffer.data(), &size);
  reg_close_key(key);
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

// When sealing fails the value is removed rather than left behind, so no earlier plain
// copy survives a save and nothing is ever written unsealed.
void write_protected(const char16_t* name, const std::u16string& text) {
  registry_key key;
  if (!reg_create_key(SETTINGS_KEY, &key)) return;
  std::string plain, sealed;
  for (char16_t c : text) plain += {char(c & 0xff), char(c >> 8)};
  if (protect_data(plain, &sealed))
    reg_set_value(key, name, REG_BINARY, sealed.data(), uint32_t(sealed.size()));
  else
    reg_delete_value(key, name);
  OPENSSL_cleanse(plain.data(), plain.size());
  reg_close_key(key);
}

void load_value(const setting_value& v) {
  if (v.kind == SETTING_NUMBER) {
    *v.number = read_number(v.name, v.number_default);
  } else if (v.kind == SETTING_PROTECTED) {
    *v.text = read_protected(v.name);
  } else if (!read_text(v.name, v.text)) {
    *v.text = v.text_default;
  }
}

}  // namespace

void load_settings() {
  for (const setting_value& v : setting_table) load_value(v);
}

void save_settings() {
  for (const setting_value& v : setting_table) {
    if (v.kind == SETTING_NUMBER)
      write_number(v.name, *v.number);
    else if (v.kind == SETTING_PROTECTED)
      write_protected(v.name, *v.text);
    else
      write_text(v.name, *v.text);
  }
}

// The key itself stays; only the values go.
void reset_settings() {
  registry_key key;
  if (!reg_open_key(SETTINGS_KEY, &key)) return;
  for (const setting_value& v : setting_table) reg_delete_value(key, v.name);
  reg_close_key(key);
}
