// SPDX-License-Identifier: Apache-2.0
// Per-PDU cost of the security layer (MAC signature and RC4 in place, as secure_send does)
// against OpenSSL's SHA-1 and RC4 over the same bytes in the same run. The counter
// `vs_openssl` is ours over OpenSSL's time: about 1 is the floor (the MAC adds an MD5 of
// 88 bytes), well above 1.5 means the layer does more work per byte than it should.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
// RC4 is legacy in OpenSSL 3; its low-level call serves only as the yardstick here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/rc4.h>

#include <vector>

#include "bench/ratio.h"
#include "rdp/security.h"

namespace {

const uint8_t RANDOM[32] = {0xff, 0xee, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                            15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 0xff};

void pdu(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> data(n, 0x5A), theirs(n, 0x5A);
  derive_session_keys(RANDOM, RANDOM, 2);
  uint8_t mac[8];
  RC4_KEY key;
  RC4_set_key(&key, 16, security_state.encrypt_key);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned digest_length = 0;
  report_ratio(
      state, "vs_openssl", n,
      [&] {
        mac_signature(security_state.mac_key, 16, data.data(), n, mac);
        secure_encrypt(data.data(), n);
        benchmark::DoNotOptimize(mac);
      },
      [&] {
        EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
        EVP_DigestUpdate(ctx, theirs.data(), n);
        EVP_DigestFinal_ex(ctx, digest, &digest_length);
        RC4(&key, n, theirs.data(), theirs.data());
        benchmark::DoNotOptimize(digest);
      });
  EVP_MD_CTX_free(ctx);
}

BENCHMARK(pdu)->Arg(1024)->Arg(8192);

}  // namespace

BENCHMARK_MAIN();
#pragma GCC diagnostic pop
