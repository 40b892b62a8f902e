// SPDX-License-Identifier: Apache-2.0
// Runs a test's body on each processor path the machine runs (only on the one ORVIN_CPU_PATH
// sets, where it sets one), the path's name in the failures; the path in use is restored.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "gfx/cpu_paths.h"

template <typename F>
void on_each_cpu_path(F body) {
  const cpu_path before = cpu_path_in_use();
  const char* named = std::getenv("ORVIN_CPU_PATH");
  const bool set = named && *named;
  const int first = set ? static_cast<int>(before) : 0;
  const int last = static_cast<int>(set ? before : processor_cpu_path());
  for (int p = first; p <= last; p++) {
    const cpu_path path = static_cast<cpu_path>(p);
    use_cpu_path(path);
    SCOPED_TRACE(cpu_path_name(path));
    body();
  }
  use_cpu_path(before);
}
