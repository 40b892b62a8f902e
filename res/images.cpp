// SPDX-License-Identifier: Apache-2.0
// Image strip 133 (the eight 16 x 16 pictures of the menu bar buttons) and icon 101, drawn
// as rows of colour letters from a sixteen-colour palette and turned into 0x00BBGGRR
// pixels at compile time. '.' is transparent (0x00FF00FF).
#include <array>

#include "res/resources.h"
#include "res/resource_ids.h"

namespace {

// Turns pictures typed as text into pixel arrays, so a drawing is changed by editing its letters.
// colour_of maps one letter to a colour, make_strip lays the button pictures side by side and
// make_icon enlarges the icon picture. The resulting constant arrays are wrapped in image_strip
// records that point at them. The icon goes out through icon_resources as part of
// program_resources, while the strip is fetched separately with find_image_strip.
struct palette_entry {
  char key;
  uint32_t colour;  // 0x00BBGGRR
};

// Red is the low byte, so 'r' is 0x000000FF and 'b' is 0x00FF0000. Capitals follow no single rule:
// 'G' is the bright green, but 'R' and 'B' are the dark shades.
constexpr palette_entry palette[] = {
    {'.', 0x00FF00FF}, {'k', 0x00000000}, {'w', 0x00FFFFFF}, {'s', 0x00C0C0C0},
    {'d', 0x00808080}, {'g', 0x00008000}, {'G', 0x0000FF00}, {'r', 0x000000FF},
    {'R', 0x00000080}, {'b', 0x00FF0000}, {'B', 0x00800000}, {'y', 0x0000FFFF},
    {'o', 0x00008080}, {'c', 0x00FFFF00}, {'m', 0x00800080}, {'n', 0x00808000},
};

// Not constexpr: a letter outside the palette stops the compilation where it is used.
uint32_t letter_not_in_palette() { return 0x00FF00FF; }

constexpr uint32_t colour_of(char key) {
  for (const palette_entry& e : palette)
    if (e.key == key) return e.colour;
  // Reached only for an unknown letter. Calling a function that is not constexpr is an error
  // during constant evaluation, so a mistyped letter breaks the build instead of giving a wrong
  // pixel.
  return letter_not_in_palette();
}

constexpr int SIDE = 16;
using picture = std::array<const char*, SIDE>;

// A picture's place here is its place in the strip: picture 2 begins at x = 32. Inserting one
// moves those after it.
constexpr picture pictures[] = {
    {// 0: a green circle with GO
     ".....gggggg.....", "...gggggggggg...", "..gggggggggggg..", ".gggggggggggggg.",
     ".gggggggggggggg.", "ggwwwwwggwwwwwgg", "ggwggggggwgggwgg", "ggwggwwggwgggwgg",
     "ggwgggwggwgggwgg", "ggwwwwwggwwwwwgg", ".gggggggggggggg.", ".gggggggggggggg.",
     "..gggggggggggg..", "...gggggggggg...", ".....gggggg.....", "................"},
    {// 1: the window flag
     "................", "................", "..rrrrrr.GGGGGG.", "..rrrrrr.GGGGGG.",
     "..rrrrrr.GGGGGG.", "..rrrrrr.GGGGGG.", "..rrrrrr.GGGGGG.", "..rrrrrr.GGGGGG.",
     "................", "..bbbbbb.yyyyyy.", "..bbbbbb.yyyyyy.", "..bbbbbb.yyyyyy.",
     "..bbbbbb.yyyyyy.", "..bbbbbb.yyyyyy.", "..bbbbbb.yyyyyy.", "................"},
    {// 2: two frames, upright and turned (orientation)
     "................", ".kkkkkk.........", ".kwwwwk.........", ".kwwwwk.........",
     ".kwwwwk.........", ".kwwwwk.........", ".kwwwwk.........", ".kwwbbbbbbbbbbb.",
     ".kwwbcccccccccb.", ".kwwbcccccccccb.", ".kwwbcccccccccb.", ".kwwbcccccccccb.",
     ".kwwbcccccccccb.", ".kwwbbbbbbbbbbb.", ".kkkkkk.........", "................"},
    {// 3: a grid of coloured dots (keys)
     "................", ".rr..GG..bb..yy.", ".rr..GG..bb..yy.", "................",
     "................", ".yy..rr..GG..bb.", ".yy..rr..GG..bb.", "................",
     "................", ".bb..yy..rr..GG.", ".bb..yy..rr..GG.", "................",
     "................", ".GG..bb..yy..rr.", ".GG..bb..yy..rr.", "................"},
    {// 4: a large page
     "..kkkkkkkkk.....", "..kwwwwwwwkk....", "..kwwwwwwwkwk...", "..kwwwwwwwkkkk..",
     "..kwwwwwwwwwwk..", "..kwddddddddwk..", "..kwwwwwwwwwwk..", "..kwddddddddwk..",
     "..kwwwwwwwwwwk..", "..kwddddddddwk..", "..kwwwwwwwwwwk..", "..kwddddddddwk..",
     "..kwwwwwwwwwwk..", "..kwddddwwwwwk..", "..kwwwwwwwwwwk..", "..kkkkkkkkkkkk.."},
    {// 5: a medium page
     "................", "................", "................", "...kkkkkk.......",
     "...kwwwwkk......", "...kwwwwkwk.....", "...kwwwwkkkk....", "...kwwwwwwwk....",
     "...kwdddddwk....", "...kwwwwwwwk....", "...kwdddddwk....", "...kwwwwwwwk....",
     "...kwdddwwwk....", "...kwwwwwwwk....", "...kkkkkkkkk....", "................"},
    {// 6: a small page
     "................", "................", "................", "................",
     "................", "................", ".....kkkk.......", ".....kwwkk......",
     ".....kwwkkk.....", ".....kwwwwk.....", ".....kwddwk.....", ".....kwwwwk.....",
     ".....kwddwk.....", ".....kkkkkk.....", "................", "................"},
    {// 7: a hand (pan)
     "......kk........", "...kk.kwk.......", "..kwwkkwkkk.....", "..kwwkkwkwwk....",
     "..kwwkkwkwwk.kk.", "..kwwkkwkwwkkwwk", "..kwwwwwwwwkwwwk", "..kwwwwwwwwwwwk.",
     "kk.kwwwwwwwwwwk.", "kwwkwwwwwwwwwwk.", ".kwwwwwwwwwwwk..", "..kwwwwwwwwwwk..",
     "...kwwwwwwwwk...", "....kwwwwwwwk...", ".....kwwwwwk....", ".....kkkkkkk...."},
};

// The program icon: a monitor with an O on its screen.
constexpr picture icon_picture = {
    "................", ".kkkkkkkkkkkkkk.", ".kssssssssssssk.", ".ksbbbbbbbbbbsk.",
    ".ksbbbyyyybbbsk.", ".ksbbybbbbybbsk.", ".ksbbybbbbybbsk.", ".ksbbybbbbybbsk.",
    ".ksbbbyyyybbbsk.", ".ksbbbbbbbbbbsk.", ".kssssssssssssk.", ".kkkkkkkkkkkkkk.",
    "......kddk......", "....kkddddkk....", "...kddddddddk...", "...kkkkkkkkkk..."};

// Counts the letters before the terminating zero. Both builders compare the result with SIDE
// before they index a row, so a row that is too short or too long stops the build. A row left out
// of a picture is a null pointer, and reading through it here is a compile error too.
constexpr int row_length(const char* row) {
  int n = 0;
  while (row[n]) n++;
  return n;
}

constexpr int COUNT = static_cast<int>(std::size(pictures));
// 16 * 8 = 128 pixels; it grows by 16 with each picture added above.
constexpr int STRIP_WIDTH = SIDE * COUNT;

// Pixels are stored row by row across the whole strip, so one row of a picture is followed by the
// same row of the next picture. For p = 2, y = 1, x = 3 the index is 1 * 128 + 2 * 16 + 3 = 163,
// and the letter there is 'k', black.
constexpr std::array<uint32_t, STRIP_WIDTH * SIDE> make_strip() {
  std::array<uint32_t, STRIP_WIDTH * SIDE> pixels{};
  for (int p = 0; p < COUNT; p++)
    for (int y = 0; y < SIDE; y++)
      for (int x = 0; x < SIDE; x++)
        pixels[y * STRIP_WIDTH + p * SIDE + x] =
            row_length(pictures[p][y]) == SIDE ? colour_of(pictures[p][y][x])
                                               : letter_not_in_palette();
  return pixels;
}

// The icon is the picture at twice the size.
constexpr int ICON_SIDE = 2 * SIDE;
// Halving x and y with integer division makes each letter cover a 2 x 2 block. The 'k' in row 1,
// column 1 fills x and y 2 to 3, which are indexes 66, 67, 98 and 99 of the 32-wide image.
constexpr std::array<uint32_t, ICON_SIDE * ICON_SIDE> make_icon() {
  std::array<uint32_t, ICON_SIDE * ICON_SIDE> pixels{};
  for (int y = 0; y < ICON_SIDE; y++)
    for (int x = 0; x < ICON_SIDE; x++)
      pixels[y * ICON_SIDE + x] = row_length(icon_picture[y / 2]) == SIDE
                                      ? colour_of(icon_picture[y / 2][x / 2])
                                      : letter_not_in_palette();
  return pixels;
}

// Declaring the arrays constexpr is what forces the builders to run in the compiler and makes
// their letter and length checks work. They also have static storage, so the image records below
// can keep pointers to them.
constexpr auto strip_pixels = make_strip();
constexpr auto icon_pixels = make_icon();
constexpr image_strip button_strip{STRIP_WIDTH, SIDE, strip_pixels.data()};
constexpr image_strip program_icon{ICON_SIDE, ICON_SIDE, icon_pixels.data()};
constexpr icon_template icons[] = {{ICON_PROGRAM, &program_icon}};

}  // namespace

const image_strip* find_image_strip(int id) {
  // Other ids give null, so a caller must check the result before using it.
  return id == IMAGE_STRIP_BUTTONS ? &button_strip : nullptr;
}

std::span<const icon_template> icon_resources() { return icons; }
