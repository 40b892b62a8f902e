// SPDX-License-Identifier: Apache-2.0
// The instruction sets the drawing's fast paths are built for, and which of them the program
// takes. A function with fast paths lists its versions in a table, best first, each with the
// path it needs; a call runs the first one the path in use allows. The path in use is the
// best the processor runs, lowered by the environment variable ORVIN_CPU_PATH (portable,
// sse2, avx2 or avx512; sse2 is the portable path, the baseline of every x86-64) or by a
// test through use_cpu_path. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Each path includes the ones before it. avx512: the masked byte loads and stores (BW, VL).
enum class cpu_path : uint8_t { portable, avx2, avx512 };

// The best the processor (and the system, which saves the registers) runs.
cpu_path processor_cpu_path();
cpu_path cpu_path_in_use();
// Test hook: later calls take at most path, and never more than the processor runs.
// Returns the path in use before.
cpu_path use_cpu_path(cpu_path path);
const char* cpu_path_name(cpu_path path);

template <typename F>
struct cpu_variant {
  cpu_path needs;
  F* run;
};

// The version the path in use allows; the last one of a table is taken on any path.
template <typename F, size_t N>
F* cpu_variant_for(const cpu_variant<F> (&versions)[N]) {
  const cpu_path most = cpu_path_in_use();
  for (size_t i = 0; i + 1 < N; i++)
    if (versions[i].needs <= most) return versions[i].run;
  return versions[N - 1].run;
}

// A version built for AVX2. GCC inlines the callees of a function built for another target
// only when told (flatten); clang inlines them by itself. ORVIN_FOR_PORTABLE: the same
// inlining for the portable version.
#if defined(__clang__)
#define ORVIN_FOR_AVX2 __attribute__((target("avx2")))
#define ORVIN_FOR_PORTABLE
#else
#define ORVIN_FOR_AVX2 __attribute__((target("avx2"), flatten))
#define ORVIN_FOR_PORTABLE __attribute__((flatten))
#endif

// The AVX2 and portable versions of a pixel-row function, each with body inlined, as a table.
template <auto body>
struct row_versions;
template <typename R, typename... A, R (*body)(A...)>
struct row_versions<body> {
  ORVIN_FOR_AVX2 static R avx2(A... a) { return body(a...); }
  ORVIN_FOR_PORTABLE static R portable(A... a) { return body(a...); }
  static constexpr cpu_variant<R(A...)> table[] = {{cpu_path::avx2, avx2}, {cpu_path::portable, portable}};
};
