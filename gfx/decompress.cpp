// SPDX-License-Identifier: Apache-2.0
// Interleaved run-length bitmap decompression for 1, 2 and 3 bytes per pixel. Every read is
// checked against the data's end and every write against the output's rows.
//
// Speed: the decoder state lives in locals of one function per pixel size (byte stores could
// alias any member of a record, which would reload it after every pixel), a code is dispatched
// by a switch, and every run is written as whole row segments by inline 32-byte steps whose
// last step overlaps, so short runs need no loop and no libc call. Where the processor has
// masked stores, a run shorter than a vector is one of them, and a short code inside a row
// skips the general path's count forms and row segments.
#include "gfx/decompress.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "gfx/cpu_paths.h"

// The 32-byte vectors below never cross a call that is not inlined; the compilers warn about
// their passing convention all the same.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

enum : uint8_t { FILL = 0, MIX = 1, FILL_OR_MIX = 2, COLOUR = 3, COPY = 4, SET_MIX = 6, SET_MIX_FILL_OR_MIX = 7,
                 BICOLOUR = 8, WHITE = 13, BLACK = 14 };

#define ORVIN_INLINE inline __attribute__((always_inline))
#define ORVIN_INLINE_LAMBDA __attribute__((always_inline))

using vec = uint8_t __attribute__((vector_size(32)));
using vec16 = uint8_t __attribute__((vector_size(16)));
constexpr size_t VEC = sizeof(vec);

// The unit of one store of S bytes.
template <size_t S> struct word_of;
template <> struct word_of<1> { using type = uint8_t; };
template <> struct word_of<2> { using type = uint16_t; };
template <> struct word_of<4> { using type = uint32_t; };
template <> struct word_of<8> { using type = uint64_t; };
template <> struct word_of<16> { using type = vec16; };
template <> struct word_of<32> { using type = vec; };

// Masked 32-byte loads and stores (AVX-512BW and VL): bytes outside the mask are neither
// read nor written, so a run shorter than a vector needs no branch on its length. The version
// that uses them is built for AVX2 and chosen where the processor has them; the instructions
// are written out, with the mask in k1, because the compiler must not use AVX-512 for the rest
// (its wider encodings made long runs slower); the calling convention saves no mask register.
// Only GCC accepts 32-byte operands in the decoder's templates, which carry no target of their
// own; other builds keep the branch tree.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define ORVIN_DECODE_MASKED 1
#endif

struct vec_bytes {
  uint8_t b[VEC];
};

// The mask of the first n bytes (n <= 32).
ORVIN_INLINE uint32_t first_bytes(size_t n) { return static_cast<uint32_t>((uint64_t{1} << n) - 1); }

#if defined(ORVIN_DECODE_MASKED)
// A build for AVX-512 as a whole may keep values in mask registers: there k1 is said to change
// (the compilers refuse the name where they have no mask registers).
#if defined(__AVX512F__)
#define ORVIN_DECODE_K1 "k1"
#else
#define ORVIN_DECODE_K1
#endif
ORVIN_INLINE vec load_masked(const uint8_t* s, uint32_t mask) {
  vec w;
  asm("kmovd %2, %%k1\n\tvmovdqu8 %1, %0%{%%k1%}%{z%}"
      : "=x"(w)
      : "m"(*reinterpret_cast<const vec_bytes*>(s)), "r"(mask)
      : ORVIN_DECODE_K1);
  return w;
}
ORVIN_INLINE void store_masked(uint8_t* d, vec w, uint32_t mask) {
  asm("kmovd %2, %%k1\n\tvmovdqu8 %1, %0%{%%k1%}" : "+m"(*reinterpret_cast<vec_bytes*>(d)) : "x"(w), "r"(mask) : ORVIN_DECODE_K1);
}
// a ^ (b & c); M: in one instruction (AVX-512VL).
template <bool M>
ORVIN_INLINE vec xor_and(vec a, vec b, vec c) {
  if constexpr (M) asm("vpternlogd $0x78, %2, %1, %0" : "+x"(a) : "x"(b), "x"(c));
  else a ^= b & c;
  return a;
}
#else
// Builds without the instructions never run the masked version; these say what it means.
template <bool M>
ORVIN_INLINE vec xor_and(vec a, vec b, vec c) {
  return a ^ (b & c);
}
ORVIN_INLINE vec load_masked(const uint8_t* s, uint32_t mask) {
  vec w{};
  for (size_t i = 0; i < VEC; i++)
    if (mask >> i & 1) w[i] = s[i];
  return w;
}
ORVIN_INLINE void store_masked(uint8_t* d, vec w, uint32_t mask) {
  for (size_t i = 0; i < VEC; i++)
    if (mask >> i & 1) d[i] = w[i];
}
#endif

// A pixel (or pixel pair) of P bytes repeated, as P vectors: v[k % P] is the run seen from
// its byte k on. Built in registers where a broadcast does it (a vector loaded from small
// stores would wait for them).
template <int P>
struct pattern {
  vec v[P];
};

// A vector of copies of value (1, 2, 4 or 8 bytes): spread over 64 bits first, as GCC would
// insert narrower lanes one by one.
template <typename T>
ORVIN_INLINE vec broadcast(T value) {
  using lanes = uint64_t __attribute__((vector_size(VEC)));
  const uint64_t word = value * (~uint64_t{0} / static_cast<T>(~T{0}));
  return reinterpret_cast<vec>(lanes{} + word);
}

template <int P>
ORVIN_INLINE pattern<P> make_pattern(const uint8_t* pixel) {
  pattern<P> p;
  if constexpr (P == 1) {
    p.v[0] = broadcast<uint8_t>(pixel[0]);
  } else if constexpr (P == 2 || P == 4) {
    using word = std::conditional_t<P == 2, uint16_t, uint32_t>;
    word w;
    __builtin_memcpy(&w, pixel, P);
    for (int k = 0; k < P; k++) p.v[k] = broadcast<word>(static_cast<word>(k ? w >> 8 * k | w << (8 * (P - k)) : w));
  } else {
    uint8_t bytes[VEC + P];
    for (size_t i = 0; i < sizeof bytes; i++) bytes[i] = pixel[i % P];
    for (int k = 0; k < P; k++) __builtin_memcpy(&p.v[k], bytes + k, VEC);
  }
  return p;
}

// S bytes at d + k: (FROM ? s[k..] : 0) XOR (PAT ? the pattern from byte k : 0).
template <int P, bool FROM, bool PAT, size_t S>
ORVIN_INLINE void put_word(uint8_t* __restrict d, const uint8_t* __restrict s, const pattern<P>* pat, size_t k, size_t phase) {
  typename word_of<S>::type w{}, x;
  if constexpr (FROM) __builtin_memcpy(&w, s + k, S);
  if constexpr (PAT) __builtin_memcpy(&x, &pat->v[phase], S), w ^= x;
  __builtin_memcpy(d + k, &w, S);
}

// n bytes at d as put_word gives them, the pattern starting with the first. The steps never
// write outside d[0, n).
// MASKED: a run shorter than a vector is one masked load and store.
template <int P, bool FROM, bool PAT, bool MASKED>
ORVIN_INLINE void put(uint8_t* __restrict d, const uint8_t* __restrict s, const pattern<P>* pat, size_t n) {
  auto word = [&]<size_t S>(size_t k) { put_word<P, FROM, PAT, S>(d, s, pat, k, k % P); };
  if (n >= VEC) {
    size_t k = 0;
    // 96 bytes hold a whole number of 3- and 6-byte periods, 32 one of 1, 2 and 4.
    constexpr size_t STEP = VEC % P == 0 ? VEC : 3 * VEC;
    for (; k + STEP <= n; k += STEP) {
      put_word<P, FROM, PAT, VEC>(d, s, pat, k, 0);
      if constexpr (STEP > VEC) {
        put_word<P, FROM, PAT, VEC>(d, s, pat, k + VEC, VEC % P);
        put_word<P, FROM, PAT, VEC>(d, s, pat, k + 2 * VEC, 2 * VEC % P);
      }
    }
    for (; k + VEC <= n; k += VEC) word.template operator()<VEC>(k);
    if (k < n) word.template operator()<VEC>(n - VEC);
  } else if constexpr (MASKED) {
    const uint32_t mask = first_bytes(n);
    vec w{};
    if constexpr (FROM) w = load_masked(s, mask);
    if constexpr (PAT) w ^= pat->v[0];
    store_masked(d, w, mask);
  } else if (n >= 16) {
    word.template operator()<16>(0), word.template operator()<16>(n - 16);
  } else if (n >= 8) {
    word.template operator()<8>(0), word.template operator()<8>(n - 8);
  } else if (n >= 4) {
    word.template operator()<4>(0), word.template operator()<4>(n - 4);
  } else if (n >= 2) {
    word.template operator()<2>(0), word.template operator()<2>(n - 2);
  } else if (n == 1) {
    word.template operator()<1>(0);
  }
}

// Fill-or-mix, 32, 64 or 128 pixels of 4, 8 or 16 mask bytes (bit 0 of the first for the first
// pixel): each pixel is the one above (ABOVE) or 0, XOR the mix pixel where its bit is set.
// Vector c holds bytes 32c to 32c + 31, of pixels (32c + j) / B. The mask bytes are in both
// 16-byte halves of a vector, so each half takes its bytes from its own (a shuffle within the
// halves).
constexpr size_t BLOCK = 64;

template <int B, int C, size_t... J>
ORVIN_INLINE vec mask_lanes(vec masks, std::index_sequence<J...>) {
  vec spread = __builtin_shufflevector(masks, masks, static_cast<int>((VEC * C + J) / B / 8 + (J >= 16 ? 16 : 0))...);
  constexpr vec bit = {static_cast<uint8_t>(1u << ((VEC * C + J) / B % 8))...};
  return reinterpret_cast<vec>((spread & bit) == bit);
}

template <int B, bool ABOVE, bool M, size_t MASK_BYTES, int... C>
ORVIN_INLINE void mask_block(uint8_t* d, const uint8_t* above, const uint8_t* masks, const pattern<B>& mix,
                             std::integer_sequence<int, C...>) {
  vec m;
  if constexpr (MASK_BYTES <= 8) {
    // The bytes go through a scalar: built in memory, the vector would wait for the stores.
    std::conditional_t<MASK_BYTES == 8, uint64_t, uint32_t> few;
    __builtin_memcpy(&few, masks, MASK_BYTES);
    m = broadcast(few);
  } else {
    vec16 sixteen;
    __builtin_memcpy(&sixteen, masks, 16);
    m = __builtin_shufflevector(sixteen, sixteen, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6,
                                7, 8, 9, 10, 11, 12, 13, 14, 15);
  }
  auto one = [&]<int K>() {
    vec w{};
    if constexpr (ABOVE) __builtin_memcpy(&w, above + K * VEC, VEC);
    w = xor_and<M>(w, mix.v[K * VEC % B], mask_lanes<B, K>(m, std::make_index_sequence<VEC>{}));
    __builtin_memcpy(d + K * VEC, &w, VEC);
  };
  (one.template operator()<C>(), ...);
}

// The same for 8 pixels of one mask byte, in 8-byte words.
template <int B, bool ABOVE, int... C>
ORVIN_INLINE void mask_group(uint8_t* d, const uint8_t* above, uint8_t mask, const pattern<B>& mix,
                             std::integer_sequence<int, C...>) {
  using word = uint8_t __attribute__((vector_size(8)));
  const word m = word{} + mask;
  auto one = [&]<int K, size_t... J>(std::index_sequence<J...>) {
    constexpr word bit = {static_cast<uint8_t>(1u << ((8 * K + J) / B % 8))...};
    word w{}, x;
    if constexpr (ABOVE) __builtin_memcpy(&w, above + 8 * K, 8);
    __builtin_memcpy(&x, &mix.v[8 * K % B], 8);
    w ^= x & reinterpret_cast<word>((m & bit) == bit);
    __builtin_memcpy(d + 8 * K, &w, 8);
  };
  (one.template operator()<C>(std::make_index_sequence<8>{}), ...);
}

template <int B, bool ABOVE>
ORVIN_INLINE void mask_pixel(uint8_t* d, const uint8_t* above, bool set, const uint8_t* mix) {
  for (int c = 0; c < B; c++) d[c] = static_cast<uint8_t>((ABOVE ? above[c] : 0) ^ (set ? mix[c] : 0));
}

// n fill-or-mix pixels at d, the first being pixel `at` of its code; masks holds the code's
// mask bytes (each for 8 pixels), enough for all n.
template <int B, bool ABOVE, bool M>
ORVIN_INLINE void mask_run(uint8_t* d, const uint8_t* above, const uint8_t* masks, size_t at, size_t n,
                           const pattern<B>& mix, const uint8_t* mix_pixel) {
  size_t i = 0;
  auto single = [&] {
    mask_pixel<B, ABOVE>(d + i * B, above + i * B, masks[(at + i) / 8] >> ((at + i) % 8) & 1, mix_pixel);
    i++;
  };
  while (i < n && (at + i) % 8 != 0) single();
  for (; i + 2 * BLOCK <= n; i += 2 * BLOCK)
    mask_block<B, ABOVE, M, 16>(d + i * B, above + i * B, masks + (at + i) / 8, mix, std::make_integer_sequence<int, 4 * B>{});
  for (; i + BLOCK <= n; i += BLOCK)
    mask_block<B, ABOVE, M, 8>(d + i * B, above + i * B, masks + (at + i) / 8, mix, std::make_integer_sequence<int, 2 * B>{});
  for (; i + BLOCK / 2 <= n; i += BLOCK / 2)
    mask_block<B, ABOVE, M, 4>(d + i * B, above + i * B, masks + (at + i) / 8, mix, std::make_integer_sequence<int, B>{});
  for (; i + 8 <= n; i += 8)
    mask_group<B, ABOVE>(d + i * B, above + i * B, masks[(at + i) / 8], mix, std::make_integer_sequence<int, B>{});
  while (i < n) single();
}

// M: runs shorter than a vector are written by masked stores, short codes first of all.
template <int B, bool M>
ORVIN_INLINE int decode(uint8_t* const out, const int width, const int height, const uint8_t* in, const uint8_t* const end) {
  const size_t row_bytes = static_cast<size_t>(width) * B;
  uint8_t* d = nullptr;      // next pixel of the current row
  size_t left = 0;           // pixels free in the current row (0: the row is full)
  int rows_left = height;    // rows not yet begun
  bool above = false;        // the current row has a previous row, at d + row_bytes
  uint8_t mix_pixel[B], colour1[B] = {}, colour2[B] = {};
  __builtin_memset(mix_pixel, 0xFF, B);
  pattern<B> mix = make_pattern<B>(mix_pixel), colour;
  int last_opcode = -1;
  bool insert_mix = false, bicolour_second = false;
  const pattern<1> white = {{broadcast<uint8_t>(0xFF)}};

  // Gives each row segment of count pixels to f(d, n, done), done being the pixels of the
  // code before it; false when the pixels do not fit the image or f refuses.
  auto segments = [&](size_t count, auto f) ORVIN_INLINE_LAMBDA {
    for (size_t done = 0; done < count;) {
      if (left == 0) {
        if (rows_left == 0) return false;
        above = rows_left < height;
        rows_left--;
        d = out + static_cast<size_t>(rows_left) * row_bytes;
        left = static_cast<size_t>(width);
      }
      size_t n = std::min(count - done, left);
      if (!f(d, n, done)) return false;
      d += n * B, left -= n, done += n;
    }
    return true;
  };
  // Runs that depend on the row above come in two forms, with and without a row there.
  auto fill = [&](uint8_t* p, size_t n, size_t) ORVIN_INLINE_LAMBDA {
    if (above) put<1, true, false, M>(p, p + row_bytes, nullptr, n * B);
    else put<1, false, false, M>(p, nullptr, nullptr, n * B);
    return true;
  };
  auto mixed = [&](uint8_t* p, size_t n, size_t) ORVIN_INLINE_LAMBDA {
    if (above) put<B, true, true, M>(p, p + row_bytes, &mix, n * B);
    else put<B, false, true, M>(p, nullptr, &mix, n * B);
    return true;
  };

  // Short fill, mix, colour and copy codes whose pixels fit the current row and whose run fits
  // one vector, one after another: one masked load and store each, no count byte, no segments.
  // The loop stops (nothing read or written) at any other code, which the general path below
  // takes; so does a fill right after a fill or with a mix pixel still due, which keeps the
  // state that path looks at. Its own copies of the state stay in registers.
  static constexpr uint8_t zeros[VEC] = {};
  auto short_codes = [&]() ORVIN_INLINE_LAMBDA {
    const uint8_t* at = in;
    uint8_t* p = d;
    size_t room = left;
    int last = last_opcode;
    while (at < end) {
      const uint8_t first = *at;
      const size_t op = first >> 5, n = first & 0x1F, bytes = n * B;
      if (first >= 0xA0 || op == FILL_OR_MIX || n == 0 || n > room || bytes > VEC) break;
      if (op == FILL && (last == FILL || insert_mix)) break;
      const bool copy = op == COPY, solid = op == COLOUR;
      const size_t size = 1 + (copy ? bytes : 0) + (solid ? B : 0);
      if (static_cast<size_t>(end - at) < size) break;
      const uint8_t* from = copy ? at + 1 : above && !solid ? p + row_bytes : zeros;
      const uint8_t* pixel = solid ? at + 1 : op == MIX ? mix_pixel : zeros;
      const uint32_t mask = first_bytes(bytes);
      store_masked(p, load_masked(from, mask) ^ make_pattern<B>(pixel).v[0], mask);
      p += bytes, room -= n, at += size;
      last = static_cast<int>(op);
    }
    in = at, d = p, left = room, last_opcode = last;
  };

  while (in < end) {
    if constexpr (M) {
      short_codes();
      if (in == end) break;
    }
    const uint8_t first = *in++;
    size_t count;
    uint8_t op, fixed_mask = 0;
    auto need = [&](size_t n) { return static_cast<size_t>(end - in) >= n; };
    if (first < 0xF0) {
      // Five count bits below 0xC0, four above; a zero count is given by the next byte.
      const bool wide = first < 0xC0;
      op = wide ? first >> 5 : static_cast<uint8_t>(SET_MIX + ((first >> 4) & 3));
      const bool masked = op == FILL_OR_MIX || op == SET_MIX_FILL_OR_MIX;
      count = first & (wide ? 0x1F : 0x0F);
      if (count == 0) {
        if (!need(1)) return 0;
        count = *in++ + (masked ? 1 : wide ? 32 : 16);
      } else if (masked) {
        count *= 8;
      }
    } else if (first <= 0xF8) {
      if (!need(2)) return 0;
      op = first & 0x0F;
      count = in[0] | in[1] << 8;
      in += 2;
    } else {
      op = first - 0xF0;
      count = 1;
      if (first == 0xF9 || first == 0xFA) op = FILL_OR_MIX, count = 8, fixed_mask = first == 0xF9 ? 0x03 : 0x05;
    }

    // The code's leading data.
    if (op == FILL && last_opcode == FILL && !(left == 0 && !above)) insert_mix = true;
    if (op == COLOUR) {
      if (!need(B)) return 0;
      __builtin_memcpy(colour2, in, B), in += B;
      colour = make_pattern<B>(colour2);
    } else if (op == SET_MIX || op == SET_MIX_FILL_OR_MIX) {
      if (!need(B)) return 0;
      __builtin_memcpy(mix_pixel, in, B), in += B;
      mix = make_pattern<B>(mix_pixel);
      op = op == SET_MIX ? MIX : FILL_OR_MIX;
    } else if (op == BICOLOUR) {
      if (!need(2 * B)) return 0;
      __builtin_memcpy(colour1, in, B), __builtin_memcpy(colour2, in + B, B), in += 2 * B;
    }
    last_opcode = op;

    bool ok = true;
    switch (op) {
      case FILL:
        if (insert_mix && count > 0) {
          if (!segments(1, mixed)) return 0;
          insert_mix = false;
          count--;
        }
        ok = segments(count, fill);
        break;
      case MIX:
        ok = segments(count, mixed);
        break;
      case FILL_OR_MIX: {
        // Mask bytes are taken as pixels need them: pixels whose byte is missing fail the call
        // after the ones before them are written.
        uint8_t fixed[4] = {fixed_mask, fixed_mask, fixed_mask, fixed_mask};
        const uint8_t* masks = fixed_mask ? fixed : in;
        const size_t have = fixed_mask ? 4 : static_cast<size_t>(end - in);
        ok = segments(count, [&](uint8_t* p, size_t n, size_t done) ORVIN_INLINE_LAMBDA {
          const size_t fits = have * 8 > done ? std::min(n, have * 8 - done) : 0;
          if (above) mask_run<B, true, M>(p, p + row_bytes, masks, done, fits, mix, mix_pixel);
          else mask_run<B, false, M>(p, p, masks, done, fits, mix, mix_pixel);
          return fits == n;
        });
        if (!fixed_mask && ok) in += (count + 7) / 8;
        break;
      }
      case COLOUR:
        ok = segments(count, [&](uint8_t* p, size_t n, size_t) ORVIN_INLINE_LAMBDA {
          return put<B, false, true, M>(p, nullptr, &colour, n * B), true;
        });
        break;
      case COPY:
        if (static_cast<size_t>(end - in) / B < count) return 0;  // the pixels are cut off
        ok = segments(count, [&](uint8_t* p, size_t n, size_t) ORVIN_INLINE_LAMBDA {
          put<1, true, false, M>(p, in, nullptr, n * B);
          in += n * B;
          return true;
        });
        break;
      case BICOLOUR: {
        // count pairs of pixels, colour 1 first; a row end may fall between the two. Both
        // orders of the pair are built once for the code, not for each row.
        uint8_t both[3 * B];
        __builtin_memcpy(both, colour1, B), __builtin_memcpy(both + B, colour2, B), __builtin_memcpy(both + 2 * B, colour1, B);
        const pattern<2 * B> pairs[2] = {make_pattern<2 * B>(both), make_pattern<2 * B>(both + B)};
        ok = segments(2 * count, [&](uint8_t* p, size_t n, size_t) ORVIN_INLINE_LAMBDA {
          put<2 * B, false, true, M>(p, nullptr, &pairs[bicolour_second], n * B);
          if (n & 1) bicolour_second = !bicolour_second;
          return true;
        });
        break;
      }
      case WHITE:
        ok = segments(count, [&](uint8_t* p, size_t n, size_t) ORVIN_INLINE_LAMBDA {
          return put<1, false, true, M>(p, nullptr, &white, n * B), true;
        });
        break;
      case BLACK:
        ok = segments(count, [&](uint8_t* p, size_t n, size_t) ORVIN_INLINE_LAMBDA {
          return put<1, false, false, M>(p, nullptr, nullptr, n * B), true;
        });
        break;
      default:
        ok = count == 0;  // an invalid code is harmless only when it asks for nothing
    }
    if (!ok) return 0;
  }
  return 1;
}

}  // namespace

namespace {

using decoder = int(uint8_t* out, int width, int height, const uint8_t* data, const uint8_t* end);

// The branch tree, built for AVX2 and for any processor (the parts are inlined as they are
// written to be).
template <int B>
__attribute__((target("avx2"))) int decode_avx2(uint8_t* out, int width, int height, const uint8_t* data, const uint8_t* end) {
  return decode<B, false>(out, width, height, data, end);
}
template <int B>
int decode_portable(uint8_t* out, int width, int height, const uint8_t* data, const uint8_t* end) {
  return decode<B, false>(out, width, height, data, end);
}

#if defined(ORVIN_DECODE_MASKED)
// Built for AVX2 and run where the masked stores are (see above).
template <int B>
__attribute__((target("avx2,bmi,bmi2"))) int decode_masked(uint8_t* out, int width, int height, const uint8_t* data,
                                                           const uint8_t* end) {
  return decode<B, true>(out, width, height, data, end);
}
#endif

template <int B>
constexpr cpu_variant<decoder> decoders[] = {
#if defined(ORVIN_DECODE_MASKED)
    {cpu_path::avx512, decode_masked<B>},
#endif
    {cpu_path::avx2, decode_avx2<B>},
    {cpu_path::portable, decode_portable<B>},
};

}  // namespace

int bitmap_decompress(uint8_t* out, int width, int height, const uint8_t* data, size_t size, int bytes_per_pixel) {
  if (bytes_per_pixel < 1 || bytes_per_pixel > 3) return 0;
  if (size == 0) return 1;
  if (!data || !out) return 0;
  if (width <= 0 || height <= 0) width = height = 0;  // no pixel fits
  const uint8_t* end = data + size;
  switch (bytes_per_pixel) {
    case 1: return cpu_variant_for(decoders<1>)(out, width, height, data, end);
    case 2: return cpu_variant_for(decoders<2>)(out, width, height, data, end);
    default: return cpu_variant_for(decoders<3>)(out, width, height, data, end);
  }
}
