// SPDX-License-Identifier: Apache-2.0
// Time per call of an operation and of the limit it is compared with, measured in the same
// run, so each benchmark reports a ratio that does not depend on the machine's speed.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

// Median seconds per call of f over five rounds of at least 20 ms each.
template <typename F>
double seconds_per_call(F f) {
  using clock = std::chrono::steady_clock;
  std::vector<double> rounds;
  for (int r = 0; r < 5; r++) {
    long calls = 0;
    auto start = clock::now();
    std::chrono::duration<double> spent{};
    do {
      f();
      benchmark::ClobberMemory();
      calls++;
      spent = clock::now() - start;
    } while (spent.count() < 0.02);
    rounds.push_back(spent.count() / calls);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[2];
}

// Runs f for the benchmark's iterations and reports its time per call over the limit's as
// the counter `name` (below 1: faster than the limit).
template <typename F, typename L>
void report_ratio(benchmark::State& state, const char* name, size_t bytes, F f, L limit) {
  using clock = std::chrono::steady_clock;
  auto start = clock::now();
  for (auto _ : state) {
    f();
    benchmark::ClobberMemory();
  }
  std::chrono::duration<double> spent = clock::now() - start;
  double ours = spent.count() / static_cast<double>(state.iterations());
  state.counters[name] = ours / seconds_per_call(limit);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
