// SPDX-License-Identifier: Apache-2.0
// The whole receiving side under load: the scripted server streams 50 MB of encrypted
// update PDUs and the client takes them through the worker, reassembly, decryption and MAC,
// decoding and drawing into back_buffer. Two streams: slow path only (bitmaps and orders),
// and bitmaps alternating between slow path and fast path in packets of growing sizes.
//
// Figures (all from the same run):
//   client_MB_per_s     wire bytes of the updates over the client's time to take them all.
//   recv_MB_per_s       a plain loopback recv() of the same number of bytes, 12000 at a time.
//   ratio_to_recv       client rate / recv rate: what the socket alone would allow.
//   rc4_sha1_MB_per_s   OpenSSL doing only the cryptographic work the client cannot avoid
//                       on the same PDUs (same count, same payload sizes): RC4 over each
//                       payload and its MAC, SHA-1 over key, pad, length and payload, then
//                       MD5 over key, pad and the 20-byte SHA-1; counted in the same wire
//                       bytes as the client (slow-path stream).
//   ratio_to_rc4_sha1   client rate / that rate (higher is better; 1 would mean the
//                       framing, parsing and drawing cost nothing). The one to watch.
//   client_cpu_s        processor time of the client's threads (UI thread and network
//                       worker) while it takes the stream: the process's less the server's.
//   engine_cpu_s        processor time of the client core taking the same wire bytes on one
//                       thread of its own: recv() from loopback, reassembly, decryption and
//                       MAC, decoding, drawing; no worker, no messages.
//   cpu_over_engine     client_cpu_s / engine_cpu_s: what the program's threads cost beyond
//                       the work itself (aim: at most 1.2).
//   engine_MB_per_s     the same bytes over the engine's wall time.
// The mixed stream also reports demand_actives_answered (the client's confirm actives: 1)
// and wrong_pixels (desktop pixels unlike the stream's picture: 0); either wrong is an error.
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

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "gfx/surface.h"
#include "net/net_worker.h"
#include "net/reassembly.h"
#include "rdp/x224.h"
#include "rdp/mcs.h"
#include "rdp/security.h"
#include "rdp/session.h"
#include "rdp/share.h"
#include "tests/support/client_harness.h"
#include "tests/support/mixed_stream.h"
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

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The processor time of every thread of this process but the scripted server's.
double client_cpu_seconds(scripted_server& server) {
  clockid_t server_clock;
  double server_s = pthread_getcpuclockid(server.thread.native_handle(), &server_clock) == 0
                        ? cpu_seconds(server_clock)
                        : 0;
  return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - server_s;
}

struct client_run {
  double seconds = 0;  // 0 when it did not finish
  double cpu_s = 0;
  int64_t wire_bytes = 0;
  int confirm_actives = 0;
  bool right_share_id = false;
  size_t wrong_pixels = 0;  // as the check given counts them, once drawn
};

// The client through the worker and its message loop, until drawn() holds after the server
// sent everything, and wrong() counts the pixels unlike the stream's picture. It idles while
// the server builds the stream; the processor time counts from then on.
client_run run_client(const std::vector<server_update>& updates, const std::function<bool()>& drawn,
                      const std::function<size_t()>& wrong = [] { return size_t{0}; }) {
  client_run run;
  harness_setup();
  fill_rect(0, 0, 800, 600, 0);
  scripted_server server;
  server.config.encryption_method = 2;
  server.config.prebuild_updates = 1;
  server.config.updates = updates;
  if (!scripted_server_start(server)) return run;
  harness_connect(server.port);
  bool active = harness_run_until([&] { return server.stage >= STAGE_ACTIVE; }, 60000);
  double cpu_start = client_cpu_seconds(server);
  bool done = active && harness_run_until([&] { return server.stage >= STAGE_UPDATES_SENT && drawn(); }, 300000);
  int64_t end = now_ns();
  run.cpu_s = client_cpu_seconds(server) - cpu_start;
  run.wire_bytes = server.updates_bytes;
  run.seconds = done ? double(end - server.updates_started_ns) / 1e9 : 0;
  run.right_share_id = share_state.share_id == server.config.share_id;
  run.wrong_pixels = wrong();
  harness_run_for(100);  // answers to anything misread reach the server
  for (const client_pdu& p : scripted_server_log(server)) run.confirm_actives += p.share_type == 3;
  session_disconnect();
  harness_run_for(50);
  scripted_server_stop(server);
  return run;
}

// The client core of a running session on this thread, keys from the two randoms, as the
// connection sequence leaves it with the scripted server.
void engine_session(const scripted_server_config& config, const byte_vector& client_random,
                    const byte_vector& server_random) {
  connection_reset();
  session_active = 1;
  derive_session_keys(client_random.data(), server_random.data(), int(config.encryption_method));
  security_state.ready = 1;
  security_state.encryption_level = config.encryption_level;
  mcs_user_id = config.user_id;
  share_state.share_id = config.share_id;
  conn_phase = PHASE_RUNNING;  // the client info is sent
}

struct engine_run {
  double seconds = 0;  // 0 when the stream was not drawn
  double cpu_s = 0;
};

// A listening socket on a loopback port the kernel picks; its address in *a.
int loopback_listener(sockaddr_in* a) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof *a;
  bind(listener, reinterpret_cast<sockaddr*>(a), sizeof *a);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(a), &len);
  return listener;
}

// The same wire bytes as the client takes, through the client core on one thread: recv()
// from loopback, 12000 bytes at a time within the reassembly buffer's room, each piece
// appended and its packets read at once.
engine_run run_engine(const std::vector<server_update>& updates, const std::function<bool()>& drawn) {
  scripted_server_config config;
  config.encryption_method = 2;
  config.updates = updates;
  const byte_vector client_random(32, 0x17), server_random(32, 0x71);
  byte_vector wire = scripted_server_wire(config, client_random, server_random);
  fill_rect(0, 0, 800, 600, 0);
  engine_session(config, client_random, server_random);
  sockaddr_in a{};
  int listener = loopback_listener(&a);
  std::thread sender([&] {
    int fd = accept(listener, nullptr, nullptr);
    for (size_t at = 0; at < wire.size();) {
      ssize_t n = send(fd, wire.data() + at, std::min<size_t>(wire.size() - at, 65536), MSG_NOSIGNAL);
      if (n <= 0) break;
      at += size_t(n);
    }
    close(fd);
  });
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  uint8_t chunk[RX_CHUNK_SIZE];
  engine_run run;
  int64_t start = now_ns();
  double cpu_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
  for (;;) {
    ssize_t n = recv(fd, chunk, std::min<size_t>(sizeof chunk, reassembly_room()), 0);
    if (n <= 0) break;
    reassembly_append(chunk, size_t(n));
  }
  run.cpu_s = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu_start;
  if (drawn()) run.seconds = double(now_ns() - start) / 1e9;
  sender.join();
  close(fd);
  close(listener);
  session_active = 0;
  conn_phase = PHASE_NONE;
  return run;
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
  sockaddr_in a{};
  int listener = loopback_listener(&a);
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

void report_cpu(benchmark::State& state, const client_run& client, const engine_run& engine) {
  double mb = double(client.wire_bytes) / (1 << 20);
  state.counters["client_MB_per_s"] = mb / client.seconds;
  state.counters["client_cpu_s"] = client.cpu_s;
  state.counters["engine_cpu_s"] = engine.cpu_s;
  state.counters["cpu_over_engine"] = client.cpu_s / engine.cpu_s;
  state.counters["engine_MB_per_s"] = mb / engine.seconds;
}

// The mark of the slow-path stream differs from what the pixel held before the stream.
std::function<bool()> mark_changed_from_black() {
  return [] { return (back_buffer.row(MARK_Y)[MARK_X] & 0xFFFFFF) != 0; };
}

void BM_ReceivePath(benchmark::State& state) {
  size_t body_bytes = 0;
  std::vector<server_update> updates = load(&body_bytes);
  client_run client;
  engine_run engine;
  double raw = 0, limit = 0;
  for (auto _ : state) {
    client = run_client(updates, mark_changed_from_black());
    engine = run_engine(updates, mark_changed_from_black());
    raw = raw_seconds(client.wire_bytes);
    limit = rc4_sha1_seconds(updates);
    state.SetIterationTime(client.seconds);
  }
  if (client.seconds <= 0 || engine.seconds <= 0 || raw <= 0 || limit <= 0) {
    state.SkipWithError("the client or its engine did not take the whole stream");
    return;
  }
  double mb = double(client.wire_bytes) / (1 << 20);
  state.counters["recv_MB_per_s"] = mb / raw;
  state.counters["ratio_to_recv"] = raw / client.seconds;
  state.counters["rc4_sha1_MB_per_s"] = mb / limit;
  state.counters["ratio_to_rc4_sha1"] = limit / client.seconds;
  report_cpu(state, client, engine);
}

// The mixed stream: the client must answer only the server's demand active and draw the
// stream's picture exactly; the engine takes the same bytes.
void BM_MixedReceivePath(benchmark::State& state) {
  mixed_stream m = make_mixed_stream(STREAM_BYTES);
  client_run client;
  engine_run engine;
  for (auto _ : state) {
    client = run_client(m.updates, mixed_stream_mark_drawn, [&] { return mixed_stream_mismatches(m); });
    engine = run_engine(m.updates, mixed_stream_mark_drawn);
    state.SetIterationTime(client.seconds);
  }
  if (client.seconds <= 0 || engine.seconds <= 0)
    return state.SkipWithError("the client or its engine did not take the whole stream");
  state.counters["demand_actives_answered"] = client.confirm_actives;
  state.counters["wrong_pixels"] = double(client.wrong_pixels);
  report_cpu(state, client, engine);
  if (client.confirm_actives != 1 || !client.right_share_id || client.wrong_pixels != 0)
    state.SkipWithError(("the client misread the mixed stream: " + std::to_string(client.confirm_actives) + " demand actives answered, share id " + (client.right_share_id ? "right" : "wrong") + ", " + std::to_string(client.wrong_pixels) + " pixels wrong").c_str());
}

BENCHMARK(BM_ReceivePath)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedReceivePath)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
