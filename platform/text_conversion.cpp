// SPDX-License-Identifier: Apache-2.0
// Text conversion: UTF-16 <-> Windows-1252 (the ANSI code page) and UTF-8 <-> UTF-16.
#include "platform/platform.h"

namespace {

// Code points of the bytes 0x80..0x9F; the five unassigned bytes map to the C1 control of
// the same value, both ways, so they survive a round trip.
constexpr char16_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Outside 0x80..0x9F the byte value is already the code point; inside, the table decides, so 0x80
// gives U+20AC.
char16_t ansi_char_to_wide(unsigned char c) {
  return (c >= 0x80 && c < 0xA0) ? cp1252_high[c - 0x80] : static_cast<char16_t>(c);
}

// Searches the same table backwards: U+20AC sits at index 0 and gives 0x80. U+0080 is not in the
// table, so it ends as '?'.
char wide_char_to_ansi(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c < 0x100)) return static_cast<char>(c);
  for (int i = 0; i < 32; i++)
    if (cp1252_high[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

int is_high_surrogate(char32_t c) { return c >= 0xD800 && c < 0xDC00; }
int is_low_surrogate(char32_t c) { return c >= 0xDC00 && c < 0xE000; }

}  // namespace

// The caller must keep *i below text.size(). Moves *i by two for a complete pair and by one
// otherwise, and hands a lone surrogate back unchanged, so callers test for it. D83D DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
char32_t next_code_point(std::u16string_view text, size_t* i) {
  char32_t c = text[(*i)++];
  if (is_high_surrogate(c) && *i < text.size() && is_low_surrogate(text[*i]))
    c = 0x10000 + ((c - 0xD800) << 10) + (text[(*i)++] - 0xDC00);
  return c;
}

// A pair and a lone surrogate both become one '?'.
int wide_to_ansi(const char16_t* text, char* out, int out_size) {
  if (!text) return 0;
  std::u16string_view view(text);
  // Starts at 1 for the terminator, then counts code points, not units, to match the one byte each
  // that the loop below writes.
  int needed = 1;
  for (size_t i = 0; i < view.size(); needed++) next_code_point(view, &i);
  // No buffer and size 0 asks for the size, terminator included; a buffer that is too small gets
  // nothing written and 0 back.
  if (!out && out_size == 0) return needed;
  if (!out || needed > out_size) return 0;
  int n = 0;
  for (size_t i = 0; i < view.size();) {
    char32_t c = next_code_point(view, &i);
    // The range test must come before the cast: U+10041 cut to 16 bits would pass as 'A'.
    out[n++] = c > 0xFFFF || is_high_surrogate(c) || is_low_surrogate(c)
                   ? '?'
                   : wide_char_to_ansi(static_cast<char16_t>(c));
  }
  out[n++] = 0;
  return n;
}

// Same contract as wide_to_ansi; each byte becomes exactly one UTF-16 unit.
int ansi_to_wide(const char* text, char16_t* out, int out_count) {
  if (!text) return 0;
  int needed = 1;
  for (const char* p = text; *p; p++) needed++;
  if (!out && out_count == 0) return needed;
  if (!out || needed > out_count) return 0;
  int n = 0;
  for (const char* p = text; *p; p++) out[n++] = ansi_char_to_wide(static_cast<unsigned char>(*p));
  out[n++] = 0;
  return n;
}

namespace {

// One code point from UTF-8 at text[*i]; malformed input gives U+FFFD and moves one byte.
char32_t next_utf8(const std::string& text, size_t* i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(*i);
  // The lead byte's top bits give the number of continuation bytes; -1 marks a stray continuation
  // byte or a lead of 0xF8 and up.
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  (*i)++;
  if (extra == 0) return c;
  if (extra < 0 || *i + extra > text.size()) return 0xFFFD;  // stray or cut-off sequence
  (*i)--;
  // Keeps the lead's payload bits: mask 0x1F, 0x0F or 0x07 for one, two or three continuation
  // bytes.
  char32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; k++) {
    if ((byte(*i + k) & 0xC0) != 0x80) {
      (*i)++;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(*i + k) & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past U+10FFFF. The index has passed the whole
  // sequence by then, so C0 80 yields a single U+FFFD.
  constexpr char32_t least[4] = {0, 0x80, 0x800, 0x10000};
  *i += extra + 1;
  if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0xFFFD;
  return cp;
}

// Does not check cp; wide_to_utf8 replaces surrogates first. U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string utf8_to_wide(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = next_utf8(text, &i);
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: the top ten bits give D83D, the low ten DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string wide_to_utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char32_t c = next_code_point(text, &i);
    // Pairs are already joined here, so a surrogate still seen is a lone one, which UTF-8 cannot
    // carry.
    append_utf8(out, is_high_surrogate(c) || is_low_surrogate(c) ? 0xFFFD : c);
  }
  return out;
}

// Reads little-endian units up to the first zero unit or the end, so the terminator is optional;
// an odd last byte is dropped.
std::u16string wide_from_bytes(const uint8_t* bytes, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    if (c == 0) break;
    text += c;
  }
  return text;
}
