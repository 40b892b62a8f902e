// The whole receiving side under load: the scripted server streams 50 MB of encrypted
// update PDUs (bitmaps and orders) and the client takes them through the worker,
// reassembly, decryption and MAC, decoding and drawing into back_buffer.
//
// Figures (all from the same run):
//   client_MB_per_s     wire bytes of the updates over the client's time to take them all.
//   recv_MB_per_s       a plain loopback recv() of the same number of bytes, 12000 at a time.
//   ratio_to_recv       client rate / recv rate: what the socket alone would allow.
//   rc4_sha1_MB_per_s   OpenSSL doing only the cryptographic work the client cannot avoid
//                       on the same PDUs (same count, same payload sizes): RC4 over each
//                       payload and its MAC, SHA-1 over key, pad, length and payload, then
//                       MD5 over key, pad and the 20-byte SHA-1; counted in the same wire
//                       bytes as the client.
//   ratio_to_rc4_sha1   client rate / that rate (higher is better; 1 would mean the
//                       framing, parsing and drawing cost nothing). The one to watch.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The low-level RC4, SHA-1 and MD5 calls are deprecated in OpenSSL 3; they are its fastest
// form per PDU (no per-call context fetch) and serve only as the yardstick here.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "gfx/surface.h"
#include "net/net_worker.h"
#include "rdp/session.h"
#include "tests/support/client_harness.h"
#include "tests/support/scripted_server.h"
#include "tests/support/server_wire.h"

namespace {

constexpr size_t STREAM_BYTES = 50u << 20;
constexpr int MARK_X = 792, MARK_Y = 596;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// An orders update of count opaque rectangles (full fields each time).
byte_vector rect_orders(int seed, int count) {
  byte_vector b;
  for (int w : {0, 0, count, 0}) put16le(b, uint16_t(w));
  for (int i = 0; i < count; ++i) {
    b.insert(b.end(), {0x09, 0x0A, 0x7F});
    for (int v : {(seed * 37 + i * 7) % 680, (seed * 11 + i * 5) % 480, 16, 16}) put16le(b, uint16_t(v));
    b.insert(b.end(), {uint8_t(i), uint8_t(seed), 0});
  }
  return b;
}

// The encrypted payload of a slow-path update PDU: share control and data headers, then the body.
constexpr size_t SHARE_DATA_HEADERS = 18;

std::vector<server_update> load(size_t* body_bytes) {
  std::vector<server_update> u;
  byte_vector rgb(768);
  for (int i = 0; i < 768; ++i) rgb[i] = uint8_t(i * 7);
  u.push_back({UPDATE_SLOW_PATH, 2, palette_update_body(rgb), 0});
  size_t total = 0;
  for (int i = 0; total < STREAM_BYTES; ++i) {
    byte_vector body = i % 2 ? rect_orders(i, 100)
                             : bitmap_update_body((i * 64) % 704, (i / 11 * 32) % 544, 64, 32,
                                                  byte_vector(2048, uint8_t(i % 200 + 1)));
    total += body.size();
    u.push_back({UPDATE_SLOW_PATH, 2, std::move(body), 0});
  }
  u.push_back({UPDATE_SLOW_PATH, 2, bitmap_update_body(MARK_X, MARK_Y, 8, 4, byte_vector(32, 0xFE)), 0});
  *body_bytes = total;
  return u;
}

// Seconds for the client to take the whole stream; 0 when it did not finish.
double client_seconds(const std::vector<server_update>& updates, int64_t* wire_bytes) {
  harness_setup();
  fill_rect(0, 0, 800, 600, 0);
  scripted_server server;
  server.config.encryption_method = 2;
  server.config.prebuild_updates = 1;
  server.config.updates = updates;
  if (!scripted_server_start(server)) return 0;
  harness_connect(server.port);
  uint32_t before = back_buffer.row(MARK_Y)[MARK_X];
  bool done = harness_run_until(
      [&] { return server.stage >= STAGE_UPDATES_SENT && back_buffer.row(MARK_Y)[MARK_X] != before; },
      300000);
  int64_t end = now_ns();
  *wire_bytes = server.updates_bytes;
  double seconds = done ? double(end - server.updates_started_ns) / 1e9 : 0;
  session_disconnect();
  harness_run_for(50);
  scripted_server_stop(server);
  return seconds;
}

// Seconds for OpenSSL to decrypt and sign each payload of the stream: the PDUs cycle
// through a 64 KB region, as they pass through the client's reassembly buffer (in cache).
// The median of three passes.
double rc4_sha1_seconds(const std::vector<server_update>& updates) {
  static uint8_t region[65536 + 65536];
  // The pads' contents do not change the cost, only their lengths do.
  static constexpr uint8_t pad1[40] = {0x36}, pad2[48] = {0x5C};
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<double> passes;
  for (int pass = 0; pass < 3; pass++) {
    RC4_KEY rc4;
    RC4_set_key(&rc4, 16, key);
    uint8_t sha[20], mac[16];
    size_t at = 0;
    int64_t start = now_ns();
    for (const server_update& u : updates) {
      size_t n = SHARE_DATA_HEADERS + u.body.size();
      if (at + n > 65536) at = 0;
      uint8_t* data = region + at;
      RC4(&rc4, n, data, data);
      uint8_t length[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
      SHA_CTX s;
      SHA1_Init(&s);
      SHA1_Update(&s, key, sizeof key);
      SHA1_Update(&s, pad1, sizeof pad1);
      SHA1_Update(&s, length, sizeof length);
      SHA1_Update(&s, data, n);
      SHA1_Final(sha, &s);
      MD5_CTX m;
      MD5_Init(&m);
      MD5_Update(&m, key, sizeof key);
      MD5_Update(&m, pad2, sizeof pad2);
      MD5_Update(&m, sha, sizeof sha);
      MD5_Final(mac, &m);
      benchmark::DoNotOptimize(mac);
      at += n;
    }
    passes.push_back(double(now_ns() - start) / 1e9);
  }
  std::sort(passes.begin(), passes.end());
  return passes[1];
}

// Seconds for plain recv() of bytes over loopback, 12000 bytes at a time.
double raw_seconds(int64_t bytes) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::thread sender([&] {
    int fd = accept(listener, nullptr, nullptr);
    byte_vector block(65536, 0x5A);
    for (int64_t left = bytes; left > 0;) {
      ssize_t n = send(fd, block.data(), size_t(std::min<int64_t>(left, int64_t(block.size()))), MSG_NOSIGNAL);
      if (n <= 0) break;
      left -= n;
    }
    close(fd);
  });
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  uint8_t buffer[RX_CHUNK_SIZE];
  int64_t start = now_ns(), got = 0;
  while (got < bytes) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got += n;
  }
  int64_t end = now_ns();
  sender.join();
  close(fd);
  close(listener);
  return double(end - start) / 1e9;
}

void BM_ReceivePath(benchmark::State& state) {
  size_t body_bytes = 0;
  std::vector<server_update> updates = load(&body_bytes);
  double client = 0, raw = 0, limit = 0;
  int64_t wire = 0;
  for (auto _ : state) {
    client = client_seconds(updates, &wire);
    raw = raw_seconds(wire);
    limit = rc4_sha1_seconds(updates);
    state.SetIterationTime(client);
  }
  if (client <= 0 || raw <= 0 || limit <= 0) {
    state.SkipWithError("the client did not take the whole stream");
    return;
  }
  double mb = double(wire) / (1 << 20);
  state.counters["client_MB_per_s"] = mb / client;
  state.counters["recv_MB_per_s"] = mb / raw;
  state.counters["ratio_to_recv"] = raw / client;
  state.counters["rc4_sha1_MB_per_s"] = mb / limit;
  state.counters["ratio_to_rc4_sha1"] = limit / client;
}

BENCHMARK(BM_ReceivePath)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
