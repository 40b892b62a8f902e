// SPDX-License-Identifier: Apache-2.0
// Throughput of our MD5, SHA-1 and RC4 against OpenSSL's over the same buffers in the same
// run. The summary prints each as ours/OpenSSL; below 0.8 means ours is too slow.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
// RC4 is legacy in OpenSSL 3; its low-level call serves only as the yardstick here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/rc4.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "crypto/crypto.h"

namespace {

// Times three ciphers and digests over generated buffers, each in a version of our own and an
// OpenSSL one. Every benchmark reports its bytes processed, from which the library derives a
// bytes_per_second counter. ratio_reporter stores that counter under the run's name, and main
// looks the names up again in pairs to print the ratios. The buffers come from a fixed formula, so
// both sides of a pair read identical bytes: 7, 138, 13 and so on, modulo 256.
std::vector<uint8_t> input(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = uint8_t(i * 131 + 7);
  return v;
}

void md5_ours(benchmark::State& state) {
  auto data = input(size_t(state.range(0)));
  uint8_t d[16];
  for (auto _ : state) {
    // Set up afresh each round, so init and padding are timed here as they are in openssl_digest.
    md5_context ctx;
    md5_init(&ctx);
    md5_update(&ctx, data.data(), data.size());
    md5_final(d, &ctx);
    // Keeps the compiler from dropping a digest that nothing reads.
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void sha1_ours(benchmark::State& state) {
  auto data = input(size_t(state.range(0)));
  uint8_t d[20];
  for (auto _ : state) {
    sha1_context ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, data.data(), data.size());
    sha1_final(d, &ctx);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void openssl_digest(benchmark::State& state, const EVP_MD* md) {
  auto data = input(size_t(state.range(0)));
  uint8_t d[EVP_MAX_MD_SIZE];
  unsigned n;
  // Allocated once outside the timed loop; EVP_DigestInit_ex restarts the same context each round.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, data.data(), data.size());
    EVP_DigestFinal_ex(ctx, d, &n);
    benchmark::DoNotOptimize(d);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void md5_openssl(benchmark::State& state) { openssl_digest(state, EVP_md5()); }
void sha1_openssl(benchmark::State& state) { openssl_digest(state, EVP_sha1()); }

constexpr uint8_t rc4_key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void rc4_ours(benchmark::State& state) {
  auto data = input(size_t(state.range(0)));
  rc4_state st;
  // The key schedule stays outside the loop, so only the keystream and XOR are timed.
  rc4_set_key(rc4_key, 16, &st);
  for (auto _ : state) {
    // Works in place and carries the cipher state on, so each round encrypts the previous round's
    // output.
    rc4_crypt(data.data(), data.size(), &st);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void rc4_openssl(benchmark::State& state) {
  auto data = input(size_t(state.range(0)));
  RC4_KEY key;
  RC4_set_key(&key, 16, rc4_key);
  for (auto _ : state) {
    RC4(&key, data.size(), data.data(), data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Names and sizes must match the strings main builds, such as md5_ours/4096, or the pair is
// silently left out.
BENCHMARK(md5_ours)->Arg(4096)->Arg(65536);
BENCHMARK(md5_openssl)->Arg(4096)->Arg(65536);
BENCHMARK(sha1_ours)->Arg(4096)->Arg(65536);
BENCHMARK(sha1_openssl)->Arg(4096)->Arg(65536);
BENCHMARK(rc4_ours)->Arg(4096)->Arg(65536);
BENCHMARK(rc4_openssl)->Arg(4096)->Arg(65536);

// Keeps every run's throughput so the pairs can be divided after the run.
struct ratio_reporter : benchmark::ConsoleReporter {
  std::map<std::string, double> rate;
  ratio_reporter() : ConsoleReporter(OO_Tabular) {}  // plain text: the summary follows it
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      // A name reported again overwrites its earlier rate.
      if (it != r.counters.end()) rate[r.benchmark_name()] = it->second.value;
    }
    // The base class still has to print the usual table.
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"md5", "sha1", "rc4"})
    for (const char* size : {"4096", "65536"}) {
      std::string ours = std::string(name) + "_ours/" + size;
      std::string theirs = std::string(name) + "_openssl/" + size;
      // A benchmark filter can leave out one half; checking first also stops operator[] from
      // inserting a zero rate.
      if (!reporter.rate.count(ours) || !reporter.rate.count(theirs)) continue;
      double ratio = reporter.rate[ours] / reporter.rate[theirs];
      // The test uses the unrounded ratio: 398/500 = 0.796 prints as 0.80 yet is marked SLOW,
      // while the exit status stays 0.
      std::printf("ratio %s/%s ours/openssl %.2f (limit 0.80)%s\n", name, size, ratio,
                  ratio < 0.8 ? " SLOW" : "");
    }
  benchmark::Shutdown();
  return 0;
}
#pragma GCC diagnostic pop
