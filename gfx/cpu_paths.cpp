// SPDX-License-Identifier: Apache-2.0
#include "gfx/cpu_paths.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct named_path {
  const char* name;
  cpu_path path;
};
constexpr named_path NAMES[] = {
    {"portable", cpu_path::portable}, {"sse2", cpu_path::portable}, {"avx2", cpu_path::avx2}, {"avx512", cpu_path::avx512}};

cpu_path detect() {
#if defined(__x86_64__)
  __builtin_cpu_init();  // the features are read in before the first question
  if (!__builtin_cpu_supports("avx2")) return cpu_path::portable;
  // The AVX-512 version of the decoder is built for AVX2 with BMI and BMI2 beside the masks.
  const bool masks = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  const bool bits = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  return masks && bits ? cpu_path::avx512 : cpu_path::avx2;
#else
  return cpu_path::portable;
#endif
}

// The processor's path, or the lower one ORVIN_CPU_PATH names.
cpu_path from_environment(cpu_path most) {
  const char* name = std::getenv("ORVIN_CPU_PATH");
  if (!name || !*name) return most;
  for (const named_path& n : NAMES)
    if (std::strcmp(name, n.name) == 0) return std::min(n.path, most);
  std::fprintf(stderr, "ORVIN_CPU_PATH=%s is none of portable, sse2, avx2, avx512: ignored\n", name);
  return most;
}

struct paths {
  cpu_path processor;
  std::atomic<cpu_path> in_use;
};

paths& state() {
  static paths p = [] {
    const cpu_path processor = detect();
    return paths{processor, from_environment(processor)};
  }();
  return p;
}

}  // namespace

cpu_path processor_cpu_path() { return state().processor; }

cpu_path cpu_path_in_use() { return state().in_use.load(std::memory_order_relaxed); }

cpu_path use_cpu_path(cpu_path path) {
  paths& p = state();
  return p.in_use.exchange(std::min(path, p.processor), std::memory_order_relaxed);
}

const char* cpu_path_name(cpu_path path) {
  for (const named_path& n : NAMES)
    if (n.path == path) return n.name;
  return "?";
}
