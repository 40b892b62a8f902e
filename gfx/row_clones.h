// ORVIN_ROW_CLONES: a pixel-row function built twice, for AVX2 and the SSE2 every x86-64
// has, with everything it calls inlined; the loader picks the one the processor runs.
// GCC inlines the callees into each clone only when told (flatten); clang refuses flatten on
// a cloned function and inlines them by itself.
// Under ThreadSanitizer the clones' resolver would run, instrumented, before the sanitizer
// is up: that build keeps the one default version.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVIN_ROW_SINGLE 1
#endif
#endif
#if defined(ORVIN_ROW_SINGLE)
#define ORVIN_ROW_CLONES
#elif defined(__clang__)
#define ORVIN_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORVIN_ROW_CLONES __attribute__((target_clones("avx2", "default"), flatten))
#endif
