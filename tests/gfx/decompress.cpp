// SPDX-License-Identifier: Apache-2.0
// Bitmap decompression: the described examples, a published 16-bit sample, and data cut off
// inside a code, on every processor path.
#include "gfx/decompress.h"
#include "tests/support/cpu_paths.h"
#include "tests/support/fixture_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table below. To trace a row, remember that the data fills the bottom row first.
// "0302" on a 4 x 2 image clears pixels 0 to 2 of the bottom row. The second fill then starts
// inside a row right after a fill, so its first pixel is a mix pixel, 00 xor ff, which ends the
// bottom row. Its other pixel copies the 00 below it into the top row, giving 00aaaaaa 000000ff.
struct example {
  const char* name;
  // Their product is the output size in bytes. Rows are packed with no padding, so three pixels at
  // two bytes take exactly six bytes, and an odd width puts the next row at an odd pixel offset.
  int bytes_per_pixel, width, height;
  // Hex text of the compressed stream. Its decoded length is the size given to the decoder, so a
  // code cut short ends exactly where the vector's data ends.
  const char* data;
  // 1 means that the whole stream was read, not that the image was filled: "0402" writes six of
  // eight pixels and still gives 1. 0 means that a code was invalid, was cut off or asked for a
  // pixel past the image.
  int result;
  // It is compared after a failure too, so a row also fixes how much is written before the decoder
  // gives up. "0801" clears all eight pixels and fails on the ninth, while "a1" fails with nothing
  // written.
  const char* expected;  // buffer top row first, after a fill of 0xAA
};

// Width 4, height 2, one byte per pixel unless stated.
const example examples[] = {
    {"fill then fill at a row end: no mix pixel", 1, 4, 2, "0402", 1, "0000aaaa00000000"},
    {"fill then fill inside a row: mix pixel first", 1, 4, 2, "0302", 1, "00aaaaaa000000ff"},
    {"fill-or-mix with mask a5 across the row end", 1, 4, 2, "41a5", 1, "ffffffffff00ff00"},
    {"fill-or-mix with the fixed mask 03", 1, 4, 2, "f9", 1, "ffff0000ffff0000"},
    {"fill-or-mix with fixed mask 05", 1, 4, 2, "fa", 1, "ff00ff00ff00ff00"},
    {"fill-or-mix with a count byte (no times 8)", 1, 4, 2, "4003ff", 1, "aaaaaaaaffffffff"},
    {"two bicolour codes", 1, 4, 2, "e10709e10506", 1, "aaaaaaaa07090506"},
    {"one pixel more than the image", 1, 4, 2, "0801", 0, "0000000000000000"},
    {"invalid code with count 0 passes", 1, 4, 2, "f50000", 1, "aaaaaaaaaaaaaaaa"},
    {"invalid code with a pixel fails", 1, 4, 2, "f50100", 0, "aaaaaaaaaaaaaaaa"},
    {"invalid short code fails", 1, 4, 2, "a1", 0, "aaaaaaaaaaaaaaaa"},
    {"empty data", 1, 4, 2, "", 1, "aaaaaaaaaaaaaaaa"},
    {"set mix, white, black at three bytes", 3, 3, 1, "c1102030fdfe", 1, "102030ffffff000000"},
    {"colour row, fill row, then no row left", 2, 2, 2, "6234120221", 0, "3412341234123412"},
    {"mix on the first row then over it", 1, 4, 2, "28", 1, "00000000ffffffff"},
    {"copy, then mix xors the row below", 1, 4, 2, "840102030424", 1, "fefdfcfb01020304"},
    {"long forms: colour, mix, fill", 1, 4, 2, "f3020011f1010005", 1, "1111ff001111ff00"},
    {"long fill, colour whose count byte + 32 overruns", 1, 4, 2, "f00300600005", 0, "0505050500000005"},
    {"set mix with fill-or-mix at two bytes", 2, 4, 2, "d1f00f55", 1, "0000000000000000f00f0000f00f0000"},
    {"fill, fill at a row end above the first row: mix pixel", 1, 4, 3, "84010203040402", 1, "fe02aaaa0102030401020304"},
    // Runs across the end of the first row: no row above before it, the row above after it.
    {"set mix, mix across the first row's end", 1, 4, 2, "c610", 1, "0000aaaa10101010"},
    {"fill-or-mix across the first row's end", 1, 4, 2, "40052d", 1, "ffffaaaaff00ffff"},
    {"fill-or-mix of 72 pixels over rows of 24", 1, 24, 3, "d9e50f0f0f0f0f0f0f0f0f", 1,
     "e5e5e5e500000000e5e5e5e500000000e5e5e5e500000000"
     "000000000000000000000000000000000000000000000000"
     "e5e5e5e500000000e5e5e5e500000000e5e5e5e500000000"},
    // Runs that end exactly at the output's end, and one pixel more.
    {"colour ending at the last byte", 3, 11, 1, "6b010203", 1, "010203010203010203010203010203010203010203010203010203010203010203"},
    {"colour one pixel past the end", 3, 11, 1, "6c010203", 0, "010203010203010203010203010203010203010203010203010203010203010203"},
    {"bicolour whose second colour starts the next row", 2, 3, 2, "e301000200", 1, "020001000200010002000100"},
    // Codes cut off by the data's end fail without reading past it.
    {"count byte missing", 1, 4, 2, "00", 0, "aaaaaaaaaaaaaaaa"},
    {"long count cut in half", 1, 4, 2, "f101", 0, "aaaaaaaaaaaaaaaa"},
    {"colour cut off", 2, 4, 2, "6134", 0, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    {"copied pixels cut off", 1, 4, 2, "83aabb", 0, "aaaaaaaaaaaaaaaa"},
    {"mask byte missing", 1, 4, 2, "41", 0, "aaaaaaaaaaaaaaaa"},
    {"second bicolour colour missing", 3, 2, 1, "e1010203", 0, "aaaaaaaaaaaa"},
    {"a second mask byte missing", 1, 4, 4, "42ff", 0, "aaaaaaaaaaaaaaaa00000000ffffffff"},
};

// Each row gets a fresh buffer on every path, so nothing written by an earlier row or path can
// hide a missing write.
TEST(decompress, examples) {
  on_each_cpu_path([&] {
    for (const example& e : examples) {
      // Many rows share the same dimensions, so the name is what tells a failing one apart.
      SCOPED_TRACE(e.name);
      std::vector<uint8_t> data = hex(e.data), expected = hex(e.expected);
      // The cast comes first so that the whole product is computed as size_t. The 0xAA fill makes
      // pixels the decoder skipped differ from pixels it set to 0.
      std::vector<uint8_t> out(static_cast<size_t>(e.width) * e.height * e.bytes_per_pixel, 0xAA);
      // A row whose expected text does not match its dimensions is a mistake in the table. The
      // assertion leaves the lambda, so the rows after it are not run on that path.
      ASSERT_EQ(out.size(), expected.size());
      // This check does not stop the row, so a wrong result is reported together with the bytes
      // that came with it.
      EXPECT_EQ(bitmap_decompress(out.data(), e.width, e.height, data.data(), data.size(), e.bytes_per_pixel), e.result);
      EXPECT_EQ(out, expected);
    }
  });
}

// Only 1, 2 and 3 bytes per pixel are accepted; any other size must be refused before the first
// write.
TEST(decompress, other_pixel_sizes_fail_untouched) {
  // A fill of four pixels, exactly the 4 x 1 image, so the data gives no reason to fail and the
  // pixel size alone must cause the 0.
  const uint8_t data[] = {0x04};
  for (int b : {0, 4, -1}) {
    // Sixteen bytes hold four pixels even at four bytes each, so a decoder that wrongly accepted
    // that size would change the buffer without running past it.
    std::vector<uint8_t> out(16, 0xAA);
    EXPECT_EQ(bitmap_decompress(out.data(), 4, 1, data, sizeof data, b), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0xAA));
  }
}

// With a zero dimension there is no room for any pixel, so a code fails as soon as it asks for
// one, but a code that asks for none still passes.
TEST(decompress, empty_image_takes_no_pixel) {
  on_each_cpu_path([&] {
    // The first stream is a fill of one pixel, the second a long-form fill whose 16-bit count is
    // 0.
    const uint8_t fill[] = {0x01}, none[] = {0xF0, 0x00, 0x00};
    uint8_t out[1] = {0xAA};
    // Finding a pixel's row divides by the width, so the image-full test has to come before that
    // division, as it does in the reference decoder's put().
    EXPECT_EQ(bitmap_decompress(out, 0, 4, fill, sizeof fill, 1), 0);
    EXPECT_EQ(bitmap_decompress(out, 4, 0, fill, sizeof fill, 1), 0);
    EXPECT_EQ(bitmap_decompress(out, 0, 0, none, sizeof none, 1), 1);
    // One byte is enough to catch a pixel written at the start of the output in any of the three
    // calls.
    EXPECT_EQ(out[0], 0xAA);
  });
}

// A 32 x 32 16-bit bitmap from the protocol documentation's cached-bitmap example; the
// decoded rows are listed in the order the data gives them, bottom row first.
const char* sample_data =
    "85ffff99d699d699d699d6068b99d699d699d6108408420842108499d699d699d699d6068499d699d699d6ffff166999"
    "d6066999d604cc8952036effff026e08420170084271ffffce18c601810842ce662902cd89520388108499d699d699d6"
    "0000000000000000d899d603f80100000000f06699d6056a99d600c4cc8952036effff026e08420170084271ffffce18"
    "c601810842ce662902cd8952030004d699d6c3806100a58040ec52005a002d0024001200240012005a002d00a5805200"
    "c380610000000000cc8952036effff02cb18c684084208420842ffff";

// Each string is 64 bytes, 32 pixels of two bytes. The first row can be followed by hand: 85
// copies 5 pixels, 06 fills 6 with black as no row lies before it, 8b copies 11, 06 fills 6 more
// and 84 copies 4, which makes 32. The next code, 16, then repeats the first 22 pixels of that row
// in the second one.
const char* sample_rows[32] = {
    "ffff99d699d699d699d600000000000000000000000099d699d699d6108408420842108499d699d699d699d600000000000000000000000099d699d699d6ffff",
    "ffff99d699d699d699d600000000000000000000000099d699d699d6108408420842108499d699d699d699d699d699d699d699d699d699d699d699d699d6ffff",
    "ffff99d699d699d699d699d699d699d699d699d699d699d699d699d6108408420842108410841084108410841084108410841084108410841084108499d6ffff",
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff0842084208420842084208420842084208420842084208420842084208420842ffff",
    "0842084208420842084208420842084208420842084208420842084208420842ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "ffff108410841084108410841084108410841084108410841084108410840842084299d699d699d699d699d699d699d699d699d699d699d699d699d699d6ffff",
    "ffff99d699d699d699d699d699d699d699d699d699d699d699d699d6108408420842108499d699d699d600000000000000000000000099d699d699d699d6ffff",
    "ffff99d699d699d600000000000000000000000099d699d699d699d6108408420842108499d699d699d600000000000000000000000099d699d699d699d6ffff",
    "ffff99d699d699d600000000000000000000000099d699d699d699d6108408420842108499d699d699d699d699d699d699d699d699d699d699d699d699d6ffff",
    "ffff99d699d699d699d699d699d699d699d699d699d699d699d699d6108408420842108499d699d699d699d699d699d699d699d699d699d699d699d699d6ffff",
    "ffff99d699d699d699d699d699d699d699d699d699d699d699d699d6108408420842108499d699d699d699d699d699d699d699d699d699d699d699d699d6ffff",
    "ffff99d699d699d699d699d699d699d699d699d699d699d699d699d6108408420842108499d699d699d699d699d699d699d699d699d699d699d699d699d6ffff",
    "ffff99d699d699d699d699d699d699d699d699d699d699d699d699d6108408420842108499d699d699d699d699d699d699d699d699d699d699d699d699d6ffff",
    "ffff99d699d699d699d699d699d699d699d699d699d699d699d699d6108408420842108499d699d699d699d699d699d699d699d699d699d699d699d699d6ffff",
    "ffff99d699d699d699d699d699d699d699d699d699d699d699d699d6108408420842108499d699d699d699d699d699d699d699d699d699d699d699d699d6ffff",
    "ffff99d699d699d699d699d699d699d699d699d699d699d699d699d6108408420842108499d699d699d699d699d699d699d699d699d699d699d699d699d6ffff",
    "ffff99d699d699d699d699d699d699d699d699d699d699d699d699d6108408420842108410841084108410841084108410841084108410841084108499d6ffff",
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff0842084208420842084208420842084208420842084208420842084208420842ffff",
    "0842084208420842084208420842084208420842084208420842084208420842ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "ffff108410841084108410841084108410841084108410841084108410840842084299d699d699d699d699d699d699d699d699d699d699d699d699d699d6ffff",
    "ffff99d699d699d699d699d699d699d699d699d699d699d699d699d6108408420842108499d699d699d699d699d699d699d699d699d699d699d699d699d6ffff",
    "ffff99d699d699d699d699d699d699d699d699d699d699d699d699d6108408420842108499d699d699d60000000099d699d699d699d60000000099d699d6ffff",
    "ffff99d699d699d60000000099d699d699d699d60000000099d699d6108408420842108499d699d699d699d60000000099d699d60000000099d699d699d6ffff",
    "ffff99d699d699d699d60000000099d699d60000000099d699d699d6108408420842108499d699d699d699d699d6000000000000000099d699d699d699d6ffff",
    "ffff99d699d699d699d699d6000000000000000099d699d699d699d6108408420842108499d699d699d699d699d699d60000000099d699d699d699d699d6ffff",
    "ffff99d699d699d699d699d699d60000000099d699d699d699d699d6108408420842108499d699d699d699d699d6000000000000000099d699d699d699d6ffff",
    "ffff99d699d699d699d699d6000000000000000099d699d699d699d6108408420842108499d699d699d699d60000000099d699d60000000099d699d699d6ffff",
    "ffff99d699d699d699d60000000099d699d60000000099d699d699d6108408420842108499d699d699d60000000099d699d699d699d60000000099d699d6ffff",
    "ffff99d699d699d60000000099d699d699d699d60000000099d699d6108408420842108499d699d699d699d699d699d699d699d699d699d699d699d699d6ffff",
    "ffff99d699d699d699d699d699d699d699d699d699d699d699d699d6108408420842108499d699d699d699d699d699d699d699d699d699d699d699d699d6ffff",
    "ffff99d699d699d699d699d699d699d699d699d699d699d699d699d6108408420842108410841084108410841084108410841084108410841084108499d6ffff",
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff0842084208420842084208420842084208420842084208420842084208420842ffff"
};

// The image must come out whole: every one of its 32 rows is compared, so an error in one run also
// shows in later rows that copy from it.
TEST(decompress, published_sixteen_bit_sample) {
  on_each_cpu_path([&] {
    std::vector<uint8_t> data = hex(sample_data);
    // Guards the sample text itself, since a lost or doubled byte would otherwise look like a
    // decoder error.
    ASSERT_EQ(data.size(), 220u);
    std::vector<uint8_t> out(32 * 32 * 2, 0xAA);
    // Stops here on failure, because comparing rows of a partly decoded image would only add
    // noise.
    ASSERT_EQ(bitmap_decompress(out.data(), 32, 32, data.data(), data.size(), 2), 1);
    for (int r = 0; r < 32; r++) {
      SCOPED_TRACE(r);
      // Turns the listing's order into the buffer's, which has the top row first. A row is 64
      // bytes, so r = 0 takes bytes 1984 to 2047, the last row in the buffer, and r = 31 takes
      // bytes 0 to 63.
      std::vector<uint8_t> row(out.begin() + (31 - r) * 64, out.begin() + (32 - r) * 64);
      EXPECT_EQ(row, hex(sample_rows[r]));
    }
  });
}

}  // namespace
