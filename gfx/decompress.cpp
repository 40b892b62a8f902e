// Interleaved run-length bitmap decompression for 1, 2 and 3 bytes per pixel. Every read is
// checked against the data's end and every write against the output's rows.
#include "gfx/decompress.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

enum : uint8_t { FILL = 0, MIX = 1, FILL_OR_MIX = 2, COLOUR = 3, COPY = 4, SET_MIX = 6, SET_MIX_FILL_OR_MIX = 7,
                 BICOLOUR = 8, WHITE = 13, BLACK = 14 };

// How a first byte gives the opcode and the count.
struct code_form {
  uint8_t opcode;
  uint8_t count_bits;   // mask of the count inside the first byte (0: not there)
  uint8_t zero_base;    // count bits 0: the count is the next byte + this
  uint8_t scale;        // count bits other than 0 are multiplied by this
  uint8_t long_count;   // the count is the next two bytes, little-endian
  uint8_t fixed_count;  // count of the one-byte codes
  uint8_t fixed_mask;   // fill-or-mix mask of 0xF9 and 0xFA
};

constexpr std::array<code_form, 256> make_forms() {
  std::array<code_form, 256> t{};
  for (int b = 0; b < 0xC0; b++) {
    uint8_t op = static_cast<uint8_t>(b >> 5);
    t[b] = {op, 0x1F, static_cast<uint8_t>(op == FILL_OR_MIX ? 1 : 32), static_cast<uint8_t>(op == FILL_OR_MIX ? 8 : 1), 0, 0, 0};
  }
  for (int b = 0xC0; b < 0xF0; b++) {
    uint8_t op = static_cast<uint8_t>(SET_MIX + ((b - 0xC0) >> 4));
    bool masked = op == SET_MIX_FILL_OR_MIX;
    t[b] = {op, 0x0F, static_cast<uint8_t>(masked ? 1 : 16), static_cast<uint8_t>(masked ? 8 : 1), 0, 0, 0};
  }
  for (int b = 0xF0; b <= 0xF8; b++) t[b] = {static_cast<uint8_t>(b & 0x0F), 0, 0, 0, 1, 0, 0};
  t[0xF9] = {FILL_OR_MIX, 0, 0, 0, 0, 8, 0x03};
  t[0xFA] = {FILL_OR_MIX, 0, 0, 0, 0, 8, 0x05};
  for (int b = 0xFB; b <= 0xFF; b++) t[b] = {static_cast<uint8_t>(b - 0xF0), 0, 0, 0, 0, 1, 0};
  return t;
}

constexpr std::array<code_form, 256> forms = make_forms();

// Runs of up to a few hundred bytes are the common case: they are moved inline, sixteen
// (or for short ones eight) bytes a step with the last step overlapping, and only long ones
// go to memcpy/memset. The areas never overlap (other rows, or the input).
constexpr size_t INLINE_BYTES = 512;

template <size_t STEP>
inline void copy_steps(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n) {
  for (size_t i = 0; i + STEP < n; i += STEP) __builtin_memcpy(d + i, s + i, STEP);
  __builtin_memcpy(d + n - STEP, s + n - STEP, STEP);
}

inline void copy_bytes(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n) {
  if (n > INLINE_BYTES) std::memcpy(d, s, n);
  else if (n >= 16) copy_steps<16>(d, s, n);
  else if (n >= 8) copy_steps<8>(d, s, n);
  else for (size_t i = 0; i < n; i++) d[i] = s[i];
}

inline void set_bytes(uint8_t* d, uint8_t value, size_t n) {
  using bytes16 = uint8_t __attribute__((vector_size(16)));
  if (n > INLINE_BYTES) return (void)std::memset(d, value, n);
  if (n < 16) {
    for (size_t i = 0; i < n; i++) d[i] = value;
    return;
  }
  bytes16 v = bytes16{} + value;
  for (size_t i = 0; i + 16 < n; i += 16) __builtin_memcpy(d + i, &v, 16);
  __builtin_memcpy(d + n - 16, &v, 16);
}

// Each byte's bits spread to bytes, bit 0 to the lowest byte: 0xFF where set.
constexpr std::array<uint64_t, 256> make_bit_bytes() {
  std::array<uint64_t, 256> t{};
  for (int b = 0; b < 256; b++)
    for (int k = 0; k < 8; k++)
      if (b >> k & 1) t[b] |= uint64_t{0xFF} << (8 * k);
  return t;
}

constexpr std::array<uint64_t, 256> bit_bytes = make_bit_bytes();

template <int B>
struct decoder {
  uint8_t* out;
  int width;
  size_t row_bytes;
  const uint8_t* in;
  const uint8_t* end;
  uint8_t* row = nullptr;
  const uint8_t* prev = nullptr;  // null on the first row
  int column;
  int rows_left;
  uint8_t mix[B];
  static constexpr int MIX_VECTORS = B == 3 ? 3 : 1;
  uint8_t mix_block[16 * MIX_VECTORS];  // the mix pixel repeated, made when a long run needs it
  bool mix_block_ready = false;
  uint8_t colour1[B] = {};
  uint8_t colour2[B] = {};
  int last_opcode = -1;
  bool insert_mix = false;
  bool bicolour_second = false;
  uint8_t fixed_mask = 0, mask_byte = 0, mask_bit = 0;

  bool read(uint8_t* dst, size_t n) {
    if (static_cast<size_t>(end - in) < n) return false;
    std::memcpy(dst, in, n);
    in += n;
    return true;
  }

  // Pixels free in the current row, moving to the next row up when it is full; 0 when no
  // row is left.
  int room() {
    if (column == width) {
      if (rows_left == 0) return 0;
      prev = row;
      rows_left--;
      row = out + static_cast<size_t>(rows_left) * row_bytes;
      column = 0;
    }
    return width - column;
  }

  // Runs produce whole row segments at once; f(dst, above, n) writes n pixels at dst, above
  // being the pixels of the previous row there (null on the first row).
  template <typename F>
  bool segments(size_t count, F f) {
    while (count > 0) {
      int free = room();
      if (free == 0) return false;
      size_t n = std::min<size_t>(count, free);
      size_t at = static_cast<size_t>(column) * B;
      if (!f(row + at, prev ? prev + at : nullptr, n)) return false;
      column += static_cast<int>(n);
      count -= n;
    }
    return true;
  }

  void mix_pixel(uint8_t* d, const uint8_t* above) {
    for (int k = 0; k < B; k++) d[k] = above ? above[k] ^ mix[k] : mix[k];
  }

  bool fill(size_t count) {
    if (insert_mix && count > 0) {
      if (!segments(1, [&](uint8_t* d, const uint8_t* above, size_t) { return mix_pixel(d, above), true; })) return false;
      insert_mix = false;
      count--;
    }
    return segments(count, [](uint8_t* d, const uint8_t* above, size_t n) {
      if (above) copy_bytes(d, above, n * B); else set_bytes(d, 0, n * B);
      return true;
    });
  }

  bool mix_run(size_t count) {
    return segments(count, [&](uint8_t* d, const uint8_t* above, size_t n) {
      if (above) xor_mix(d, above, n); else fill_pattern(d, mix, n);
      return true;
    });
  }

  // Eight pixels of each of count mask bytes (bit 0 first) at a byte boundary: each pixel is
  // the one above, XOR the mix pixel where its bit is set (0 above the first row). Locals
  // only, as byte stores could alias every member.
  static void mask_bytes(uint8_t* d, const uint8_t* above, const uint8_t* bits, size_t count, const uint8_t* mix_pixel) {
    uint8_t m[B];
    std::memcpy(m, mix_pixel, B);
    uint64_t mix_word = 0x0101010101010101ull * m[0];
    for (size_t j = 0; j < count; j++, d += 8 * B, above = above ? above + 8 * B : nullptr) {
      if constexpr (B == 1) {  // one 64-bit word
        uint64_t word = 0;
        if (above) __builtin_memcpy(&word, above, 8);
        word ^= bit_bytes[bits[j]] & mix_word;
        __builtin_memcpy(d, &word, 8);
      } else {
        for (int k = 0; k < 8; k++)
          for (int c = 0; c < B; c++) {
            uint8_t base = above ? above[k * B + c] : 0;
            d[k * B + c] = bits[j] >> k & 1 ? base ^ m[c] : base;
          }
      }
    }
  }

  bool fill_or_mix(size_t count) {
    return segments(count, [&](uint8_t* d, const uint8_t* above, size_t n) {
      for (size_t i = 0; i < n; i++, d += B) {
        // Whole bytes go eight pixels at a time, with no branch per pixel.
        if (mask_bit == 0x80 && fixed_mask == 0) {
          size_t whole = std::min<size_t>((n - i) / 8, static_cast<size_t>(end - in));
          if (whole > 0) {
            mask_bytes(d, above ? above + i * B : nullptr, in, whole, mix);
            mask_byte = in[whole - 1];
            in += whole, i += 8 * whole, d += 8 * B * whole;
          }
        }
        if (i == n) break;
        mask_bit = static_cast<uint8_t>(mask_bit << 1);
        if (mask_bit == 0) {
          if (fixed_mask == 0 && !read(&mask_byte, 1)) return false;
          if (fixed_mask != 0) mask_byte = fixed_mask;
          mask_bit = 1;
        }
        const uint8_t* a = above ? above + i * B : nullptr;
        if (mask_byte & mask_bit) mix_pixel(d, a);
        else if (a) std::memcpy(d, a, B);
        else std::memset(d, 0, B);
      }
      return true;
    });
  }

  bool colour_run(size_t count) {
    return segments(count, [&](uint8_t* d, const uint8_t*, size_t n) { return fill_pattern(d, colour2, n), true; });
  }

  bool copy(size_t count) {
    if (static_cast<size_t>(end - in) / B < count) return false;  // the pixels are cut off
    return segments(count, [&](uint8_t* d, const uint8_t*, size_t n) {
      copy_bytes(d, in, n * B);
      in += n * B;
      return true;
    });
  }

  bool bicolour(size_t count) {
    return segments(2 * count, [&](uint8_t* d, const uint8_t*, size_t n) {
      // The two pixels in the order this segment starts with, repeated.
      uint8_t pair[2 * B];
      std::memcpy(pair, bicolour_second ? colour2 : colour1, B);
      std::memcpy(pair + B, bicolour_second ? colour1 : colour2, B);
      size_t i = 0;
      for (; i + 2 <= n; i += 2, d += 2 * B) __builtin_memcpy(d, pair, 2 * B);
      if (i < n) __builtin_memcpy(d, pair, B);
      if (n & 1) bicolour_second = !bicolour_second;
      return true;
    });
  }

  bool constant(size_t count, uint8_t value) {
    return segments(count, [=](uint8_t* d, const uint8_t*, size_t n) { return set_bytes(d, value, n * B), true; });
  }


  // n copies of one pixel: the first written, then the written part doubled.
  static void fill_pattern(uint8_t* d, const uint8_t* pixel, size_t n) {
    if (B == 1) return set_bytes(d, pixel[0], n);
    if (n * B < 64) {
      for (size_t i = 0; i < n; i++, d += B) __builtin_memcpy(d, pixel, B);
      return;
    }
    std::memcpy(d, pixel, B);
    for (size_t done = B, total = n * B; done < total;) {
      size_t c = std::min(done, total - done);
      std::memcpy(d + done, d, c);
      done += c;
    }
  }

  // d := s XOR the mix pixel, 16 bytes at a time (the repeated mix pixel has a period of one
  // 16-byte vector for B = 1 and 2, three for B = 3); d and s are different rows.
  void xor_mix(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n) {
    using vector = uint8_t __attribute__((vector_size(16)));
    size_t bytes = n * B, k = 0;
    if (bytes >= 16) {
      if (!mix_block_ready)
        for (int i = 0; i < 16 * MIX_VECTORS; i++) mix_block[i] = mix[i % B];
      mix_block_ready = true;
      vector pattern[MIX_VECTORS];
      std::memcpy(pattern, mix_block, sizeof pattern);
      for (int w = 0; k + 16 <= bytes; k += 16, w = w + 1 == MIX_VECTORS ? 0 : w + 1) {
        vector v;
        std::memcpy(&v, s + k, 16);
        v ^= pattern[w];
        std::memcpy(d + k, &v, 16);
      }
    }
    for (; k < bytes; k++) d[k] = s[k] ^ mix[k % B];
  }

  bool read_count(const code_form& f, uint8_t first, size_t& count) {
    uint8_t b[2];
    if (f.long_count) {
      if (!read(b, 2)) return false;
      count = b[0] | (b[1] << 8);
    } else if (f.count_bits == 0) {
      count = f.fixed_count;
    } else if ((first & f.count_bits) == 0) {
      if (!read(b, 1)) return false;
      count = b[0] + f.zero_base;
    } else {
      count = static_cast<size_t>(first & f.count_bits) * f.scale;
    }
    return true;
  }

  // The data a code carries before its pixels; turns the set-mix opcodes into the plain ones.
  bool read_leading(uint8_t& op) {
    if (op == FILL && last_opcode == FILL && !(column == width && !prev)) insert_mix = true;
    if (op == COLOUR) return read(colour2, B);
    if (op == SET_MIX || op == SET_MIX_FILL_OR_MIX) {
      op = op == SET_MIX ? MIX : FILL_OR_MIX;
      mix_block_ready = false;
      return read(mix, B);
    }
    if (op == BICOLOUR) return read(colour1, B) && read(colour2, B);
    if (fixed_mask != 0) mask_byte = fixed_mask;
    return true;
  }

  // The pixels of one code by its (converted) opcode: a switch, so no call goes through
  // a pointer.
  bool produce(uint8_t op, size_t count) {
    switch (op) {
      case FILL: return fill(count);
      case MIX: return mix_run(count);
      case FILL_OR_MIX: return fill_or_mix(count);
      case COLOUR: return colour_run(count);
      case COPY: return copy(count);
      case BICOLOUR: return bicolour(count);
      case WHITE: return constant(count, 0xFF);
      case BLACK: return constant(count, 0x00);
      default: return count == 0;  // an invalid code is harmless only when it asks for nothing
    }
  }

  int run();
};

template <int B>
int decoder<B>::run() {
  while (in < end) {
    uint8_t first = *in++;
    const code_form& f = forms[first];
    size_t count = 0;
    if (!read_count(f, first, count)) return 0;
    fixed_mask = f.fixed_mask;
    uint8_t op = f.opcode;
    if (!read_leading(op)) return 0;
    last_opcode = op;
    mask_bit = 0;
    if (!produce(op, count)) return 0;
  }
  return 1;
}

template <int B>
int decode(uint8_t* out, int width, int height, const uint8_t* data, size_t size) {
  decoder<B> d{};
  d.out = out;
  d.width = std::max(width, 0);
  d.row_bytes = static_cast<size_t>(d.width) * B;
  d.in = data;
  d.end = data + size;
  d.column = d.width;
  d.rows_left = width > 0 && height > 0 ? height : 0;
  std::memset(d.mix, 0xFF, B);
  return d.run();
}

}  // namespace

int bitmap_decompress(uint8_t* out, int width, int height, const uint8_t* data, size_t size, int bytes_per_pixel) {
  if (bytes_per_pixel < 1 || bytes_per_pixel > 3) return 0;
  if (size == 0) return 1;
  if (!data || !out) return 0;
  constexpr int (*decoders[3])(uint8_t*, int, int, const uint8_t*, size_t) = {decode<1>, decode<2>, decode<3>};
  return decoders[bytes_per_pixel - 1](out, width, height, data, size);
}
