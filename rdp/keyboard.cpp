// SPDX-License-Identifier: Apache-2.0
// The three server keyboard tables and the key sequences around a character: Shift,
// AltGr, Ctrl, dead accent keys, or Alt with the character's code on the numeric pad.
#include "rdp/keyboard.h"

#include "rdp/input.h"
#include "rdp/session_contract.h"

namespace {

// Translates characters into key events for three server layouts: US International, English (US)
// and Danish, numbered 0 to 2 in that order in all the arrays below. The tables are built at
// compile time from lists laid over one another. An entry holds a scancode in its low byte, or a
// numeric pad code, with flags above it for Shift, AltGr, accents and the like; 0 means the
// character cannot be typed. At run time keyboard_entry finds the entry and translate_char plays
// it through key_event, in two calls: a press, then a release that lifts what the press left down.
constexpr uint32_t S = KEY_SHIFT, G = KEY_ALTGR, D = KEY_DEAD;
// The code shares the low byte with the scancodes, so it must not exceed 255; KEY_ALT_CODE tells
// the two apart.
constexpr uint32_t alt(uint32_t oem_code) { return KEY_ALT_CODE | oem_code; }

// One character that all three layouts type with the same entry; code is its index in the table.
struct table_entry {
  uint8_t code;
  uint32_t value;
};

// Indexed by the letter's distance from 'a': q is number 16 and gives 0x10. One list serves all
// three layouts.
constexpr uint8_t letter_scancodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
// Indexed by the digit's value. 0 has the highest scancode because its key comes after 9 in the
// row.
constexpr uint8_t digit_scancodes[10] = {0x0B, 0x02, 0x03, 0x04, 0x05,
                                         0x06, 0x07, 0x08, 0x09, 0x0A};

constexpr table_entry common_entries[] = {
    {8, 0x0E},    {9, 0x0F},    {13, 0x1C},   {32, 0x39},   {127, 0x53}, {0x21, 0x02 | S},
    {0x23, 0x04 | S}, {0x25, 0x06 | S}, {0x2C, 0x33}, {0x2E, 0x34}, {0xAC, 0x12 | G},
    {0xBD, 0x29},
};

// Accented Latin-1 letters: the code, its base letter and the accent typed before it.
struct accented_letter {
  uint8_t code;
  char base;
  // One of the accent flags. press_entry looks it up in the layout's dead keys and types that key
  // before the letter.
  uint32_t accent;
};

constexpr uint32_t GR = KEY_GRAVE, AC = KEY_ACUTE, CI = KEY_CIRCUMFLEX, TI = KEY_TILDE,
                   DI = KEY_DIAERESIS;

constexpr accented_letter accented_letters[] = {
    {0xC0, 'A', GR}, {0xC1, 'A', AC}, {0xC2, 'A', CI}, {0xC3, 'A', TI}, {0xC4, 'A', DI},
    {0xC8, 'E', GR}, {0xC9, 'E', AC}, {0xCA, 'E', CI}, {0xCB, 'E', DI}, {0xCC, 'I', GR},
    {0xCD, 'I', AC}, {0xCE, 'I', CI}, {0xCF, 'I', DI}, {0xD1, 'N', TI}, {0xD2, 'O', GR},
    {0xD3, 'O', AC}, {0xD4, 'O', CI}, {0xD5, 'O', TI}, {0xD6, 'O', DI}, {0xD9, 'U', GR},
    {0xDA, 'U', AC}, {0xDB, 'U', CI}, {0xDC, 'U', DI}, {0xDD, 'Y', AC}, {0xE0, 'a', GR},
    {0xE1, 'a', AC}, {0xE2, 'a', CI}, {0xE3, 'a', TI}, {0xE4, 'a', DI}, {0xE8, 'e', GR},
    {0xE9, 'e', AC}, {0xEA, 'e', CI}, {0xEB, 'e', DI}, {0xEC, 'i', GR}, {0xED, 'i', AC},
    {0xEE, 'i', CI}, {0xEF, 'i', DI}, {0xF1, 'n', TI}, {0xF2, 'o', GR}, {0xF3, 'o', AC},
    {0xF4, 'o', CI}, {0xF5, 'o', TI}, {0xF6, 'o', DI}, {0xF9, 'u', GR}, {0xFA, 'u', AC},
    {0xFB, 'u', CI}, {0xFC, 'u', DI}, {0xFD, 'y', AC}, {0xFF, 'y', DI},
};

// Where the layouts differ: US International, English (US), Danish.
struct layout_entry {
  uint8_t code;
  // By layout number; 0 where the layout has no way to type the character.
  uint32_t value[3];
};

// These rows have the last word in build_table. 0xE9 is acute and e on US International and
// Danish, but alt(130) on English (US), which has no dead keys.
constexpr layout_entry layout_entries[] = {
    {0x22, {0x28 | S | D, 0x28 | S, 0x03 | S}},
    {0x24, {0x05 | S, 0x05 | S, 0x05 | G}},
    {0x26, {0x08 | S, 0x08 | S, 0x07 | S}},
    {0x27, {0x28 | D, 0x28, 0x2B}},
    {0x28, {0x0A | S, 0x0A | S, 0x09 | S}},
    {0x29, {0x0B | S, 0x0B | S, 0x0A | S}},
    {0x2A, {0x09 | S, 0x09 | S, 0x2B | S}},
    {0x2B, {0x0D | S, 0x0D | S, 0x0C}},
    {0x2D, {0x0C, 0x0C, 0x35}},
    {0x2F, {0x35, 0x35, 0x08 | S}},
    {0x3A, {0x27 | S, 0x27 | S, 0x34 | S}},
    {0x3B, {0x27, 0x27, 0x33 | S}},
    {0x3C, {0x33 | S, 0x33 | S, 0x56}},
    {0x3D, {0x0D, 0x0D, 0x0B | S}},
    {0x3E, {0x34 | S, 0x34 | S, 0x56 | S}},
    {0x3F, {0x35 | S, 0x35 | S, 0x0C | S}},
    {0x40, {0x03 | S, 0x03 | S, 0x03 | G}},
    {0x5B, {0x1A, 0x1A, 0x09 | G}},
    {0x5C, {0x2B, 0x2B, 0x56 | G}},
    {0x5D, {0x1B, 0x1B, 0x0A | G}},
    {0x5E, {0x07 | S | D, 0x07 | S, 0x1B | S | D}},
    {0x5F, {0x0C | S, 0x0C | S, 0x35 | S}},
    {0x60, {0x29 | D, 0x29, 0x0D | S | D}},
    {0x7B, {0x1A | S, 0x1A | S, 0x08 | G}},
    {0x7C, {0x2B | S, 0x2B | S, 0x0D | G}},
    {0x7D, {0x1B | S, 0x1B | S, 0x0B | G}},
    {0x7E, {0x29 | S | D, 0x29 | S, 0x1B | G | D}},
    {0x80, {0x06 | G, 0, 0x29 | G}},
    {0xA1, {0x02 | G, 0, 0}},
    {0xA2, {0x2E | S | G, 0, 0}},
    {0xA3, {0x05 | S | G, 0x04 | G, 0x04 | G}},
    {0xA4, {0x05 | G, 0, 0x05 | S}},
    {0xA5, {0x0C | G, 0, 0}},
    {0xA6, {0x2B | S | G, 0, 0}},
    {0xA7, {0x1F | S | G, 0x29 | S, 0x29 | S}},
    {0xA8, {0x28 | S | G, 0, 0x1B | D}},
    {0xA9, {0x2E | G, 0, 0}},
    {0xAB, {0x1A | G, 0, 0}},
    {0xAE, {0x13 | G, 0, 0}},
    {0xB0, {0x27 | S | G, 0, 0}},
    {0xB2, {0x03 | G, 0, 0}},
    {0xB3, {0x04 | G, 0, 0}},
    {0xB4, {0x28 | G, 0, 0x0D | D}},
    {0xB5, {0x32 | G, 0, 0x32 | G}},
    {0xB6, {0x27 | G, 0, 0}},
    {0xB9, {0x02 | S | G, 0, 0}},
    {0xBB, {0x1B | G, 0, 0}},
    {0xBC, {0x07 | G, 0, 0}},
    {0xBE, {0x09 | G, 0, 0}},
    {0xBF, {0x35 | G, alt(168), 0}},
    {0xC4, {0x1E | S | DI, alt(142), 0x1E | S | DI}},
    {0xC5, {0x11 | S | G, alt(143), 0x1A | S}},
    {0xC6, {0x2C | S | G, 0x27 | S, 0x27 | S}},
    {0xC7, {0x33 | S | G, alt(128), 0}},
    {0xC9, {0x12 | S | AC, alt(144), 0x12 | S | AC}},
    {0xD0, {0x20 | S | G, 0, 0}},
    {0xD1, {0x31 | S | TI, alt(165), 0x31 | S | TI}},
    {0xD6, {0x18 | S | DI, alt(153), 0x18 | S | DI}},
    {0xD7, {0x0D | G, 0, 0}},
    {0xD8, {0x26 | S | G, 0x28 | S, 0x28 | S}},
    {0xDC, {0x16 | S | DI, alt(154), 0x16 | S | DI}},
    {0xDE, {0x14 | S | G, 0, 0}},
    {0xDF, {0x1F | G, 0, 0}},
    {0xE0, {0x1E | GR, alt(133), 0x1E | GR}},
    {0xE1, {0x1E | AC, alt(160), 0x1E | AC}},
    {0xE2, {0x1E | CI, alt(131), 0x1E | CI}},
    {0xE4, {0x1E | DI, alt(132), 0x1E | DI}},
    {0xE5, {0x11 | G, alt(134), 0x1A}},
    {0xE6, {0x2C | G, 0x27, 0x27}},
    {0xE7, {0x33 | G, alt(135), 0}},
    {0xE8, {0x12 | GR, alt(138), 0x12 | GR}},
    {0xE9, {0x12 | AC, alt(130), 0x12 | AC}},
    {0xEA, {0x12 | CI, alt(136), 0x12 | CI}},
    {0xEB, {0x12 | DI, alt(137), 0x12 | DI}},
    {0xEC, {0x17 | GR, alt(141), 0x17 | GR}},
    {0xED, {0x17 | AC, alt(161), 0x17 | AC}},
    {0xEE, {0x17 | CI, alt(140), 0x17 | CI}},
    {0xEF, {0x17 | DI, alt(139), 0x17 | DI}},
    {0xF0, {0x20 | G, 0, 0}},
    {0xF1, {0x31 | TI, alt(164), 0x31 | TI}},
    {0xF2, {0x18 | GR, alt(149), 0x18 | GR}},
    {0xF4, {0x18 | CI, alt(147), 0x18 | CI}},
    {0xF6, {0x18 | DI, alt(148), 0x18 | DI}},
    {0xF7, {0x0D | S | G, 0, 0}},
    {0xF8, {0x26 | G, 0x28, 0x28}},
    {0xF9, {0x16 | GR, alt(151), 0x16 | GR}},
    {0xFA, {0x16 | AC, alt(163), 0x16 | AC}},
    {0xFB, {0x16 | CI, alt(150), 0x16 | CI}},
    {0xFC, {0x16 | DI, alt(129), 0x16 | DI}},
    {0xFE, {0x14 | G, 0, 0}},
};

// Characters beyond the tables that a layout has a key for: the single quotation marks
// and the euro sign (U+20AC; code 0x80 stays the ANSI code page's, as passwords are typed).
struct wide_entry {
  // Wider than the 8-bit codes of the other lists, since these characters lie above 0xFF and are
  // searched for, not indexed.
  uint32_t c;
  uint32_t value[3];
};

constexpr wide_entry wide_entries[] = {
    {0x2018, {0x0A | G, 0, 0}},
    {0x2019, {0x0B | G, 0, 0}},
    {0x20AC, {0x06 | G, 0, 0x12 | G}},
};

// base must be an ASCII letter. Another character would index outside letter_scancodes, which
// stops the compilation when a constexpr table is built from it.
constexpr uint32_t letter_entry(char base) {
  if (base >= 'a' && base <= 'z') return letter_scancodes[base - 'a'];
  return letter_scancodes[base - 'A'] | S;
}

// Later lists overwrite earlier ones, so their order matters. 0xC4 first becomes Shift, the A key
// and KEY_DIAERESIS; the layout rows then replace that with alt(142) for layout 1. Codes that no
// list names stay 0.
constexpr keyboard_table build_table(int layout) {
  keyboard_table t{};
  for (int i = 0; i < 10; i++) t[0x30 + i] = digit_scancodes[i];
  for (int i = 0; i < 26; i++) {
    t[0x61 + i] = letter_scancodes[i];
    t[0x41 + i] = letter_scancodes[i] | S;
  }
  for (const table_entry& e : common_entries) t[e.code] = e.value;
  for (const accented_letter& e : accented_letters) t[e.code] = letter_entry(e.base) | e.accent;
  for (const layout_entry& e : layout_entries) t[e.code] = e.value[layout];
  return t;
}

}  // namespace

// The order must match that of layouts and of the three values in the layout and wide entries,
// since one keyboard number indexes them all.
constexpr keyboard_table keyboard_tables[3] = {build_table(0), build_table(1), build_table(2)};

namespace {

// Without the extended flag these are the left Ctrl and left Shift keys.
constexpr uint8_t CTRL = 0x1D, SHIFT = 0x2A;
constexpr uint8_t ALT = 0x38;  // with the extended flag: AltGr; plain for the Alt codes
constexpr uint8_t SPACE = 0x39;
// Indexed by digit. These scancodes mean the numeric pad only without the extended flag; with it
// they are Insert, End, the arrows and the other editing keys.
constexpr uint8_t pad_digit_scancodes[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                             0x4C, 0x4D, 0x47, 0x48, 0x49};

enum modifier : uint8_t { NO_MODIFIER, WITH_SHIFT, WITH_ALTGR };

// How a layout types one accent: the key to tap and the modifier held around it. The circumflex of
// US International is Shift with 0x07, the key of the digit 6.
struct dead_key {
  uint32_t accent;
  modifier held;
  uint8_t scancode;
};

// In the order the accents are typed when an entry has more than one.
constexpr dead_key us_international_dead_keys[] = {
    {KEY_DIAERESIS, WITH_SHIFT, 0x28}, {KEY_ACUTE, NO_MODIFIER, 0x28},
    {KEY_GRAVE, NO_MODIFIER, 0x29},    {KEY_CIRCUMFLEX, WITH_SHIFT, 0x07},
    {KEY_TILDE, WITH_SHIFT, 0x29},
};
// The accents come in the same order as above but on other keys: 0x0D alone is the acute, with
// Shift the grave.
constexpr dead_key danish_dead_keys[] = {
    {KEY_DIAERESIS, NO_MODIFIER, 0x1B}, {KEY_ACUTE, NO_MODIFIER, 0x0D},
    {KEY_GRAVE, WITH_SHIFT, 0x0D},      {KEY_CIRCUMFLEX, WITH_SHIFT, 0x1B},
    {KEY_TILDE, WITH_ALTGR, 0x1B},
};

// What press_entry and release_entry act on in a layout. Accent, AltGr and Alt code flags that the
// layout does not support are passed over, and the scancode is sent without them.
struct layout_rules {
  const dead_key* dead_keys;
  size_t dead_key_count;
  int alt_codes;  // entries with KEY_ALT_CODE are typed on the numeric pad
  int altgr;      // KEY_ALTGR is acted on
};

// Only English (US) uses Alt codes, and it has neither dead keys nor AltGr; the other two are the
// reverse.
constexpr layout_rules layouts[3] = {
    {us_international_dead_keys, std::size(us_international_dead_keys), 0, 1},
    {nullptr, 0, 1, 0},
    {danish_dead_keys, std::size(danish_dead_keys), 0, 1},
};

// AltGr is the right Alt key: Alt's make code with the extended flag.
void altgr_event(int pressed) { key_event(ALT | KEY_EXTENDED, pressed); }

// NO_MODIFIER matches neither test and sends nothing, so callers need not check for it.
void modifier_event(modifier m, int pressed) {
  if (m == WITH_SHIFT) key_event(SHIFT, pressed);
  if (m == WITH_ALTGR) altgr_event(pressed);
}

void tap(uint8_t scancode) {
  key_event(scancode, 1);
  key_event(scancode, 0);
}

void type_alt_code(uint32_t entry) {
  unsigned code = entry & 0xFF;
  altgr_event(1);
  // Three digits are typed in every case, with leading zeros if need be. Code 132 gives 132 / 100
  // = 1, 13 % 10 = 3 and 132 % 10 = 2.
  tap(pad_digit_scancodes[code / 100]);
  tap(pad_digit_scancodes[code / 10 % 10]);
  tap(pad_digit_scancodes[code % 10]);
  altgr_event(0);
}

// Leaves the character's key and its modifiers down for release_entry to lift. A capital A with
// acute (0xC1) on US International is a tap of 0x28, then Shift down, then 0x1E down.
void press_entry(const layout_rules& layout, uint32_t entry) {
  // An Alt code is typed completely on the press, which is why release_entry returns at once for
  // it.
  if (layout.alt_codes && (entry & KEY_ALT_CODE)) return type_alt_code(entry);
  for (size_t i = 0; i < layout.dead_key_count; i++) {
    const dead_key& d = layout.dead_keys[i];
    // Accent flags belong to letters that need an accent typed first. An accent character by
    // itself carries KEY_DEAD instead and is not typed in this loop.
    if (!(entry & d.accent)) continue;
    modifier_event(d.held, 1);
    tap(d.scancode);
    // The accent's modifier is up again before the letter, so it cannot change the letter; a
    // capital's own Shift is pressed separately below.
    modifier_event(d.held, 0);
  }
  if (layout.altgr && (entry & KEY_ALTGR)) altgr_event(1);
  if (entry & KEY_SHIFT) key_event(SHIFT, 1);
  // The cast keeps the scancode and drops the flags above it.
  key_event(static_cast<uint8_t>(entry), 1);
}

// Undoes press_entry in reverse order: the key first, then Shift, then AltGr. It must get the same
// entry and layout as the press, or a modifier could stay down at the server.
void release_entry(const layout_rules& layout, uint32_t entry) {
  if (layout.alt_codes && (entry & KEY_ALT_CODE)) return;
  key_event(static_cast<uint8_t>(entry), 0);
  if (entry & KEY_SHIFT) key_event(SHIFT, 0);
  if (layout.altgr && (entry & KEY_ALTGR)) altgr_event(0);
  // The space comes last, once the modifiers are up, so that it is a plain one. For the circumflex
  // character (0x5E) on US International, 0x07 and Shift go up, then space is tapped.
  if (entry & KEY_DEAD) tap(SPACE);  // the accent on its own, not on the next letter
}

}  // namespace

uint32_t keyboard_entry(int keyboard, uint32_t c) {
  // Any number but 1 or 2 uses the first table, so the index always stays within the three.
  int k = keyboard == 1 || keyboard == 2 ? keyboard : 0;
  // Codes up to 0xFF are answered from the table alone; the wide entries are searched only for
  // those above.
  if (c <= 0xFF) return keyboard_tables[k][c];
  for (const wide_entry& e : wide_entries)
    if (e.c == c) return e.value[k];
  return 0;
}

// Call it with pressed 1 and then 0 for the same character and control value, with
// session_opts.server_keyboard unchanged in between: each call looks the entry up afresh, and the
// release has to find the one that was pressed.
void translate_char(uint32_t c, int control, int pressed) {
  const int chosen = session_opts.server_keyboard;
  // A control character is typed as its letter: 3 + 0x60 is 0x63, the c key. The mask keeps the
  // sum inside the table.
  uint32_t entry = keyboard_entry(chosen, control ? (c + 0x60) & 0xFF : c);
  // Tested before Ctrl goes down, so a character without an entry sends nothing at all.
  if (!entry) return;
  if (control && pressed) key_event(CTRL, 1);
  // A keyboard number outside the three sends only the Ctrl events.
  if (chosen >= 0 && chosen <= 2) {
    const layout_rules& layout = layouts[chosen];
    if (pressed) press_entry(layout, entry);
    else release_entry(layout, entry);
  }
  // Ctrl goes down first and up last, so it is held for the whole of the character's sequence.
  if (control && !pressed) key_event(CTRL, 0);
}
