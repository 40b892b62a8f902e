// SPDX-License-Identifier: Apache-2.0
// The processor paths: the version a table gives on each path, never a path the processor
// lacks, and the path ORVIN_CPU_PATH names (in the runs that set it).
#include "gfx/cpu_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Three functions return distinct numbers, so calling whatever a table yields shows which version
// was chosen. The path in use is shared state: the tests that change it put it back, because the
// environment test reads it as it finds it.
int on_portable() { return 1; }
int on_avx2() { return 2; }
int on_avx512() { return 3; }

TEST(cpu_paths, a_table_gives_the_best_version_the_path_allows) {
  constexpr cpu_variant<int()> all[] = {{cpu_path::avx512, on_avx512}, {cpu_path::avx2, on_avx2}, {cpu_path::portable, on_portable}};
  // With no AVX2 entry, the avx2 path falls to portable and gives 1, not the AVX-512 version above
  // it.
  constexpr cpu_variant<int()> gap[] = {{cpu_path::avx512, on_avx512}, {cpu_path::portable, on_portable}};
  constexpr cpu_variant<int()> one[] = {{cpu_path::portable, on_portable}};
  struct {
    cpu_path path;
    int all, gap, one;
  } cases[] = {{cpu_path::portable, 1, 1, 1}, {cpu_path::avx2, 2, 1, 1}, {cpu_path::avx512, 3, 3, 1}};
  const cpu_path before = cpu_path_in_use();
  for (const auto& c : cases) {
    // A request above the processor's path is lowered, so the equality check below would fail; the
    // comparison relies on the paths being ordered from portable up.
    if (c.path > processor_cpu_path()) continue;  // not to be had here
    SCOPED_TRACE(cpu_path_name(c.path));
    use_cpu_path(c.path);
    EXPECT_EQ(cpu_path_in_use(), c.path);
    EXPECT_EQ(cpu_variant_for(all)(), c.all);
    EXPECT_EQ(cpu_variant_for(gap)(), c.gap);
    EXPECT_EQ(cpu_variant_for(one)(), c.one);
  }
  use_cpu_path(before);
}

TEST(cpu_paths, never_more_than_the_processor_runs) {
  const cpu_path before = use_cpu_path(cpu_path::avx512);
  EXPECT_EQ(cpu_path_in_use(), processor_cpu_path());
  // The call returns the path it replaces, here the lowered result of the avx512 request.
  EXPECT_EQ(use_cpu_path(cpu_path::portable), processor_cpu_path());
  EXPECT_EQ(cpu_path_in_use(), cpu_path::portable);
  use_cpu_path(before);
}

TEST(cpu_paths, the_environment_lowers_the_path_in_use) {
  const char* name = std::getenv("ORVIN_CPU_PATH");
  if (!name || !*name) GTEST_SKIP() << "for the runs with ORVIN_CPU_PATH set";
  const struct {
    const char* name;
    cpu_path path;
  } names[] = {{"portable", cpu_path::portable}, {"sse2", cpu_path::portable}, {"avx2", cpu_path::avx2}, {"avx512", cpu_path::avx512}};
  const auto* named = std::find_if(std::begin(names), std::end(names), [&](const auto& n) { return std::strcmp(n.name, name) == 0; });
  ASSERT_NE(named, std::end(names)) << name;
  // Naming avx512 on a processor that stops at AVX2 must give avx2.
  EXPECT_EQ(cpu_path_in_use(), std::min(named->path, processor_cpu_path()));
}

}  // namespace
