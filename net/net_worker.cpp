// SPDX-License-Identifier: Apache-2.0
#include "net/net_worker.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "net/reassembly.h"
#include "net/server_address.h"

net_state_record net_state;
std::atomic<int> next_generation{27};
std::atomic<uint64_t> bytes_received{0};
uint64_t bytes_sent = 0;

namespace {

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int wake_fd = -1;
std::thread worker;
std::atomic<bool> stopping{false};
std::atomic<window_handle> owner{nullptr};
std::atomic<const receive_filter*> filter{nullptr};

// 1 while the worker plans and waits: only then does the UI thread need to signal wake_fd.
// Outside it the worker looks at the shared words again before it waits.
std::atomic<int> worker_waiting{0};

constexpr int WAIT_MS = -1;  // a connection waits for its socket or a wake-up, no time-out
constexpr int CLOSE_FLUSH_MS = 1000;  // what a closed connection still had queued
constexpr int CLOSING_POLL_MS = 10;

// The output queue of the current connection and the sockets handed back for closing.
// The UI thread appends; the worker drains. Guarded by output_mutex.
struct closing_socket {
  int fd;
  std::vector<uint8_t> rest;
  int64_t deadline_ms;
};
std::mutex output_mutex;
std::vector<uint8_t> output;
size_t output_sent = 0;
int64_t output_progress_ms = 0;  // when the peer last took bytes (or the queue filled)
std::vector<closing_socket> closing;

// Chunks received (and filtered) ahead while the ones before wait to be taken: the worker's
// share of the work overlaps the UI thread's, and one wake-up of the worker serves several
// chunks. They cross in the order received, one at a time through rx_buffer, handed over by
// whichever thread finds rx_buffer free: the UI thread as it takes the chunk before (so the
// next one crosses without waiting for the worker to wake), the worker after a receive.
constexpr unsigned STAGED_CHUNKS = 4;
// A worker held back by a full ring is woken once only this many are left to cross.
constexpr unsigned STAGED_LOW = 1;
struct staged_chunk {
  uint8_t bytes[RX_CHUNK_SIZE];
  size_t length = 0;
  int generation = -1;  // of the connection it was received on
};
// The worker fills the chunk after the full ones, outside the lock (nobody else touches it);
// it counts as full, and is the UI thread's to hand over, once count says so.
struct staged_ring {
  staged_chunk chunks[STAGED_CHUNKS];
  std::mutex lock;  // first, count, bytes and the full chunks
  unsigned first = 0, count = 0;
  size_t bytes = 0;  // in the full chunks
};
staged_ring staged;

// 1 while the worker waits for the UI thread to take chunks (no room to receive): only then
// does taking one need to wake it. Stored before the worker reads the state it waits on.
std::atomic<int> worker_held{0};

// A connection opened ahead, while the program is still starting, to the server it is
// about to ask for: the TCP handshake and the server's own start (a server may start a
// process per connection) overlap the program's. The next connection request for the same
// host and port adopts the socket; one for another server closes it.
struct ahead_request {
  std::mutex lock;  // what follows, between the UI thread and the worker
  char host[sizeof net_state.server_host] = {};
  int port = 0;
  uint8_t first[NET_FIRST_BYTES_MAX] = {};
  size_t first_length = 0;
  std::atomic<int> asked{0};
};
ahead_request ahead_asked;
struct ahead_socket {  // worker only
  int fd = -1;
  char host[sizeof net_state.server_host] = {};
  int port = 0;
  uint8_t first[NET_FIRST_BYTES_MAX] = {};
  size_t first_length = 0, first_sent = 0;
};
ahead_socket ahead;

// The host and port of the last request: written by the UI thread, copied by the worker when
// it starts the connect. A request may follow a closed attempt while the worker still
// starts that one.
std::mutex request_lock;

void clear_net_state() {
  net_state.active = 0;
  net_state.socket = 0;
  net_state.connected = 0;
  net_state.generation = 0;
  net_state.failed = 0;
  net_state.failure_reason = NET_FAILURE_NONE;
  std::memset(net_state.rx_buffer, 0, sizeof net_state.rx_buffer);
  net_state.rx_length = 0;
  net_state.buffer_free = 0;
  net_state.command = 0;
  net_state.filtered = 0;
  net_state.first_bytes_sent = 0;
  std::lock_guard<std::mutex> hold(request_lock);
  net_state.port = 0;
  std::memset(net_state.server_host, 0, sizeof net_state.server_host);
}

void post_net(uint32_t message, wparam w) {
  post_message(owner.load(), message, w, static_cast<lparam>(net_state.generation.load()) << 8);
}

// The unsent rest of the queue, emptied (output_mutex held).
std::vector<uint8_t> take_unsent() {
  std::vector<uint8_t> rest(output.begin() + static_cast<std::ptrdiff_t>(output_sent), output.end());
  output.clear();
  output_sent = 0;
  return rest;
}

size_t unsent_bytes() {
  std::lock_guard<std::mutex> lock(output_mutex);
  return output.size() - output_sent;
}

// Worker. Whoever swaps the socket out owns it: the worker closes what it swaps out, the
// UI thread hands what it swaps out back to the worker. 0 is the value left by the reset
// (no socket yet), never a descriptor of ours.
void drop_socket() {
  int s = net_state.socket.exchange(-1);
  if (s > 0) close(s);
  std::lock_guard<std::mutex> lock(output_mutex);
  take_unsent();
}

// Worker: the one failure report; failed first, so the UI thread leaves the socket alone.
void fail_connection() {
  net_state.failed = 1;
  drop_socket();
  post_net(MSG_NET_EVENT, 1);
}

// Worker: a failure with its reason for the user's message (a connect that failed, or a
// peer that stopped reading).
void fail_connect(int reason) {
  net_state.failure_reason = reason;
  fail_connection();
}

int failure_from_error(int error) {
  if (error == ECONNREFUSED) return NET_FAILURE_REFUSED;
  if (error == ENETUNREACH || error == EHOSTUNREACH) return NET_FAILURE_UNREACHABLE;
  if (error == ETIMEDOUT) return NET_FAILURE_TIMED_OUT;
  return NET_FAILURE_OTHER;
}

// UI thread: swaps the socket out and gives it to the worker with what is still queued,
// so the worker sends that (bounded) and closes it.
void release_socket() {
  int s = net_state.socket.exchange(-1);
  std::lock_guard<std::mutex> lock(output_mutex);
  std::vector<uint8_t> rest = take_unsent();
  if (s > 0) closing.push_back({s, std::move(rest), now_ms() + CLOSE_FLUSH_MS});
}

// Sends without waiting; the bytes taken, or -1 on an error other than a full socket.
ssize_t send_some(int fd, const uint8_t* data, size_t length) {
  for (;;) {
    ssize_t n = send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

// Worker: what the closed connections still had queued goes out, then their sockets close.
// 1 while some remain.
bool flush_closing(bool give_up) {
  std::lock_guard<std::mutex> lock(output_mutex);
  int64_t now = now_ms();
  for (size_t i = 0; i < closing.size();) {
    closing_socket& c = closing[i];
    ssize_t n = c.rest.empty() ? 0 : send_some(c.fd, c.rest.data(), c.rest.size());
    if (n > 0) c.rest.erase(c.rest.begin(), c.rest.begin() + n);
    if (n < 0 || c.rest.empty() || give_up || now >= c.deadline_ms) {
      close(c.fd);
      closing.erase(closing.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      i++;
    }
  }
  return !closing.empty();
}

// Worker: sends what the socket takes now; a send error ends the connection.
void drain_output(int fd) {
  std::unique_lock<std::mutex> lock(output_mutex);
  while (output_sent < output.size()) {
    ssize_t n = send_some(fd, output.data() + output_sent, output.size() - output_sent);
    if (n < 0) {
      lock.unlock();
      fail_connection();
      return;
    }
    if (n == 0) return;
    output_sent += static_cast<size_t>(n);
    output_progress_ms = now_ms();
  }
  output.clear();
  output_sent = 0;
}

// Worker: queued output that the peer has not taken for SEND_STALL_MS ends the connection.
bool output_stalled() {
  std::lock_guard<std::mutex> lock(output_mutex);
  return output_sent < output.size() &&
         now_ms() - output_progress_ms >= SEND_STALL_MS;
}

// Sleeps up to ms (-1: until woken), returning early when the UI thread signals the
// wake-up descriptor.
void wait_for_wake(int ms) {
  pollfd p{wake_fd, POLLIN, 0};
  if (poll(&p, 1, ms) > 0) {
    uint64_t n;
    if (read(wake_fd, &n, sizeof n) < 0) return;
  }
}

int connect_error(int fd);

// Small protocol packets go out at once instead of waiting for an acknowledgement.
void send_at_once(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void close_ahead() {
  if (ahead.fd >= 0) close(ahead.fd);
  ahead.fd = -1;
}

// A socket that fails here is simply not there later: the connection request then connects
// afresh and reports what it meets.
void open_ahead() {
  if (!ahead_asked.asked.exchange(0)) return;
  close_ahead();
  {
    std::lock_guard<std::mutex> hold(ahead_asked.lock);
    std::memcpy(ahead.host, ahead_asked.host, sizeof ahead.host);
    ahead.port = ahead_asked.port;
    std::memcpy(ahead.first, ahead_asked.first, sizeof ahead.first);
    ahead.first_length = ahead_asked.first_length;
    ahead.first_sent = 0;
  }
  server_address_record address;
  if (!server_address(ahead.host, ahead.port, &address)) return;
  ahead.fd = socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (ahead.fd < 0) return;
  send_at_once(ahead.fd);
  if (connect(ahead.fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0 &&
      errno != EINPROGRESS)
    close_ahead();
}

int ahead_waits_to_send() { return ahead.fd >= 0 && ahead.first_sent < ahead.first_length; }

// The first bytes go out once the connect is made; a connect that failed closes the socket.
void send_ahead(short revents) {
  if (!(revents & (POLLOUT | POLLERR | POLLHUP))) return;
  if (connect_error(ahead.fd) != 0) {
    close_ahead();
    return;
  }
  ssize_t n = send(ahead.fd, ahead.first + ahead.first_sent, ahead.first_length - ahead.first_sent,
                   MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n > 0) ahead.first_sent += static_cast<size_t>(n);
  else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) close_ahead();
}

// Idle: waits until woken, sending the first bytes of a socket opened ahead when it is made.
void wait_idle(int ms) {
  if (!ahead_waits_to_send()) {
    wait_for_wake(ms);
    return;
  }
  pollfd p[2] = {{ahead.fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
  if (poll(p, 2, ms) <= 0) return;
  if (p[1].revents & POLLIN) {
    uint64_t n;
    if (read(wake_fd, &n, sizeof n) < 0) n = 0;
  }
  send_ahead(p[0].revents);
}

// The socket opened ahead for this host and port (its connect done or under way), or -1;
// one opened for another server is closed.
int take_ahead(const char* host, int port) {
  open_ahead();  // asked for but not opened yet: opened now, then taken
  int fd = -1;
  if (ahead.fd >= 0 && ahead.port == port && std::strcmp(ahead.host, host) == 0) std::swap(fd, ahead.fd);
  close_ahead();
  return fd;
}

// The connection took the socket opened ahead: the first bytes it has not sent yet go to
// the front of the output queue, sent once the connect is made. Not once the UI thread let
// the socket go (it takes the queue after swapping the socket out).
void queue_rest_of_first_bytes(int fd) {
  std::lock_guard<std::mutex> lock(output_mutex);
  if (net_state.socket != fd) return;
  output.insert(output.begin(), ahead.first + ahead.first_sent, ahead.first + ahead.first_length);
  output_progress_ms = now_ms();
  net_state.first_bytes_sent = ahead.first_length > 0;
}

// Hands the oldest staged chunk over once rx_buffer is free (either thread); chunks of an
// ended connection are dropped on the way.
void hand_over_staged() {
  std::lock_guard<std::mutex> hold(staged.lock);
  while (staged.count > 0 && net_state.buffer_free == 1) {
    staged_chunk& c = staged.chunks[staged.first];
    staged.first = (staged.first + 1) % STAGED_CHUNKS;
    staged.count--;
    staged.bytes -= c.length;
    if (c.generation != net_state.generation || !net_state.active || net_state.failed) continue;
    std::memcpy(net_state.rx_buffer, c.bytes, c.length);
    net_state.rx_length = static_cast<int>(c.length);
    net_state.buffer_free = 0;
    post_net(MSG_NET_EVENT, 0);
  }
}

unsigned staged_count() {
  std::lock_guard<std::mutex> hold(staged.lock);
  return staged.count;
}

// Worker, at a new connection: what is still staged belongs to the one before.
void discard_staged() {
  std::lock_guard<std::mutex> hold(staged.lock);
  staged.first = staged.count = 0;
  staged.bytes = 0;
}

// Worker: the chunk a receive may fill, or null while all are full.
staged_chunk* chunk_to_fill() {
  std::lock_guard<std::mutex> hold(staged.lock);
  if (staged.count == STAGED_CHUNKS) return nullptr;
  return &staged.chunks[(staged.first + staged.count) % STAGED_CHUNKS];
}

void stage(staged_chunk& c, size_t length) {
  c.length = length;
  c.generation = net_state.generation;
  std::lock_guard<std::mutex> hold(staged.lock);
  staged.count++;
  staged.bytes += length;
}

void start_connect() {
  net_state.command = 0;
  discard_staged();
  char host[sizeof net_state.server_host];
  int port;
  {
    std::lock_guard<std::mutex> hold(request_lock);
    std::memcpy(host, net_state.server_host, sizeof host);
    port = net_state.port;
  }
  int fd = take_ahead(host, port);
  bool adopted = fd >= 0;
  // The address decides the socket's family; a host not found still gets its socket, so its
  // failure is reported as every other connect's.
  server_address_record address;
  int found = !adopted && server_address(host, port, &address);
  if (!adopted) fd = socket(found ? address.family() : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    net_state.socket = -1;
    net_state.failure_reason = NET_FAILURE_OTHER;
    net_state.failed = 1;
    post_net(MSG_NET_EVENT, 1);
    return;
  }
  // The UI thread may have closed the attempt meanwhile (socket -1): then it is not ours.
  int expected = 0;
  if (!net_state.socket.compare_exchange_strong(expected, fd)) {
    close(fd);
    return;
  }
  if (const receive_filter* f = filter.load()) {
    f->begin();
    net_state.filtered = 1;
  }
  // Its completion (or failure) is seen like that of a connect just begun.
  if (adopted) {
    queue_rest_of_first_bytes(fd);
    net_state.buffer_free = 1;
    return;
  }
  send_at_once(fd);
  if (!found) {
    fail_connect(NET_FAILURE_HOST_NOT_FOUND);
    return;
  }
  int r = connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length);
  net_state.buffer_free = 1;
  if (r == 0) {
    net_state.connected = 1;
    post_net(MSG_NET_CONNECTED, 0);
  } else if (errno != EINPROGRESS) {
    fail_connect(failure_from_error(errno));
  }
}

// A finished non-blocking connect is writable whether it worked or not; SO_ERROR tells.
int connect_error(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

// Bytes the reassembly buffer must still take that it does not hold yet: the chunk waiting
// in rx_buffer and the staged ones.
size_t bytes_in_flight() {
  size_t waiting = net_state.buffer_free == 0 ? static_cast<size_t>(net_state.rx_length.load()) : 0;
  std::lock_guard<std::mutex> hold(staged.lock);
  return waiting + staged.bytes;
}

// What the next receive may take: as much as the reassembly buffer can still hold beside the
// chunks in flight, so no legal packet waits on room that only a whole chunk would leave;
// 0 while every staged chunk is full.
size_t room_to_receive() {
  size_t room = reassembly_room(), in_flight = bytes_in_flight();
  if (staged_count() == STAGED_CHUNKS || room <= in_flight) return 0;
  return std::min<size_t>(RX_CHUNK_SIZE, room - in_flight);
}

// Receives while there is room and the socket fills what is asked (a short read means it has
// no more for now).
void receive_chunks(int fd) {
  for (;;) {
    size_t room = room_to_receive();
    staged_chunk* c = room > 0 ? chunk_to_fill() : nullptr;
    if (!c) return;
    ssize_t n = recv(fd, c->bytes, room, 0);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
      if (net_state.active && !net_state.failed) fail_connection();
      return;
    }
    if (net_state.filtered)
      if (const receive_filter* f = filter.load()) f->take(c->bytes, static_cast<size_t>(n));
    stage(*c, static_cast<size_t>(n));
    bytes_received += static_cast<uint64_t>(n);
    hand_over_staged();
    if (static_cast<size_t>(n) < room) return;
  }
}

// The sets of one pass: connect completion, reading (hand-shake and flow check), errors.
struct wait_plan {
  short events = 0;
  bool watch = false;
  int timeout_ms = WAIT_MS;
};

wait_plan plan_wait() {
  wait_plan p;
  bool active = net_state.active, connected = net_state.connected, failed = net_state.failed;
  if (!active || failed) return p;
  p.watch = true;  // errors are always reported by poll
  if (!connected) p.events |= POLLOUT;
  // Held back (the staged chunks not yet taken, or no room) the worker waits to be woken: the
  // UI thread wakes it when few are left and when packets leave a full buffer.
  worker_held.store(1);
  if (connected && room_to_receive() > 0) p.events |= POLLIN;
  if (p.events & POLLIN || !connected) worker_held.store(0);
  if (connected && unsent_bytes() > 0) {
    p.events |= POLLOUT;
    p.timeout_ms = SEND_STALL_MS;
  }
  // Staged chunks wait for the UI thread alone, which wakes the worker when few are left; the
  // socket's errors are read after they are handed over.
  if (connected && staged_count() > 0 && !(p.events & (POLLIN | POLLOUT))) p.watch = false;
  return p;
}

void handle_events(int fd, short events, short revents) {
  if ((revents & POLLOUT) && !net_state.connected) {
    if (int error = connect_error(fd)) {
      fail_connect(failure_from_error(error));
      return;
    }
    net_state.connected = 1;
    post_net(MSG_NET_CONNECTED, 0);
  }
  if ((events & POLLIN) && (revents & POLLIN)) {
    net_state.connected = 1;
    receive_chunks(fd);
  }
  if (net_state.connected && (revents & POLLOUT) && !net_state.failed) drain_output(fd);
  // A readable error is left to recv, which reports it after the data in front of it (a
  // staged chunk included).
  bool error = revents & (POLLERR | POLLHUP | POLLNVAL) && staged_count() == 0;
  if (error && !(revents & POLLIN) && net_state.active && !net_state.failed) fail_connection();
}

void wait_pass() {
  // Taken meanwhile: a staged chunk goes over first.
  if (net_state.buffer_free == 1 && staged_count() > 0) return;
  // Without a connection the worker sleeps until woken, unless closed sockets still drain.
  int idle_wait = flush_closing(false) ? CLOSING_POLL_MS : -1;
  if (!net_state.active) {
    open_ahead();
    wait_idle(idle_wait);
    return;
  }
  if (net_state.command == NET_CONNECT_COMMAND) start_connect();
  int fd = net_state.socket;
  wait_plan plan = plan_wait();
  if (!plan.watch || fd <= 0) {
    wait_for_wake(idle_wait);
    return;
  }
  if (idle_wait > 0 && (plan.timeout_ms < 0 || plan.timeout_ms > idle_wait))
    plan.timeout_ms = idle_wait;
  pollfd p[2] = {{fd, plan.events, 0}, {wake_fd, POLLIN, 0}};
  int r = poll(p, 2, plan.timeout_ms);
  if (p[1].revents & POLLIN) {
    uint64_t n;
    if (read(wake_fd, &n, sizeof n) < 0) n = 0;
  }
  // What the poll saw belongs to this socket only while it is still the connection's: a
  // socket handed back meanwhile (a close, a new request) must not fail the next one.
  if (!net_state.active || net_state.failed || net_state.socket != fd) return;
  if (r > 0) handle_events(fd, plan.events, p[0].revents);
  if (!net_state.failed && net_state.active && output_stalled())
    fail_connect(NET_FAILURE_SEND_STALLED);
}

// From the store of worker_waiting on, every change of the UI thread is either seen by the
// plan or signalled (net_wake_worker reads worker_waiting after making its change). A stop
// asked for before that store was not signalled, so it is looked at again after it.
void worker_pass() {
  hand_over_staged();
  worker_waiting.store(1);
  if (!stopping) wait_pass();
  worker_waiting.store(0);
}

void net_worker() {
  setpriority(PRIO_PROCESS, 0, 1);  // one step below the UI thread
  while (!stopping) worker_pass();
  worker_waiting.store(1);
  // At the end, what closed connections still had queued gets its bounded time.
  while (flush_closing(false)) wait_for_wake(CLOSING_POLL_MS);
  close_ahead();
}

}  // namespace

void net_start_worker() {
  clear_net_state();
  if (worker.joinable()) return;
  wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  stopping = false;
  worker = std::thread(net_worker);
  // Also for programs that never call it: the worker stops before the message queue it
  // posts to is destroyed (that queue was made before this, so it is destroyed after).
  static bool registered = false;
  if (!registered) std::atexit(net_stop_worker);
  registered = true;
}

void net_set_owner(window_handle window) { owner = window; }

void net_set_receive_filter(const receive_filter* f) { filter = f; }

void net_stop_worker() {
  if (!worker.joinable()) return;
  release_socket();
  stopping = true;
  net_wake_worker();
  worker.join();
  close(wake_fd);
  wake_fd = -1;
}

void net_chunk_taken() {
  net_state.buffer_free = 1;
  hand_over_staged();
  // A worker held back receives again once few chunks are left (or room was made): one
  // wake-up for several chunks. The count was read under the lock the worker plans under.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (worker_held.load() && staged_count() <= STAGED_LOW) net_wake_worker();
}

void net_wake_worker() {
  if (wake_fd < 0) return;
  // The caller's change is ordered before this read: a worker not waiting sees the change.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!worker_waiting.load()) return;
  uint64_t one = 1;
  if (write(wake_fd, &one, sizeof one) < 0) return;  // already signalled: full counter
}

void net_open_ahead(const char* host, int port, const uint8_t* first, size_t length) {
  if (net_state.active) return;
  {
    std::lock_guard<std::mutex> hold(ahead_asked.lock);
    std::strncpy(ahead_asked.host, host, sizeof ahead_asked.host - 1);
    ahead_asked.port = port;
    ahead_asked.first_length = std::min(length, sizeof ahead_asked.first);
    if (ahead_asked.first_length) std::memcpy(ahead_asked.first, first, ahead_asked.first_length);
  }
  ahead_asked.asked.store(1);
  net_wake_worker();
}

int net_request_connect(const char* host, int port) {
  if (net_state.active) return 0;
  clear_net_state();
  int generation = next_generation;
  net_state.generation = generation;
  next_generation = generation + 1 > 255 ? 0 : generation + 1;
  {
    std::lock_guard<std::mutex> hold(request_lock);
    net_state.port = port;
    std::strncpy(net_state.server_host, host, sizeof net_state.server_host - 1);
  }
  net_state.command = NET_CONNECT_COMMAND;
  net_state.active = 1;  // last: the worker acts once it sees active
  reassembly_reset();  // the worker reads the fill
  net_wake_worker();
  return 1;
}

int net_close() {
  if (net_state.socket == -1) return -1;
  net_state.failed = 1;
  release_socket();
  net_state.active = 0;
  net_state.filtered = 0;
  net_wake_worker();
  return 0;
}

void net_close_if_active() {
  if (net_state.active) net_close();
}

void net_report_loss() {
  if (!net_state.active || net_state.failed) return;
  net_state.failed = 1;
  release_socket();
  net_wake_worker();
  post_net(MSG_NET_EVENT, 1);
}

void net_send(const uint8_t* data, size_t length) {
  bytes_sent += length;
  if (net_state.socket <= 0 || length == 0) return;
  {
    std::lock_guard<std::mutex> lock(output_mutex);
    if (output_sent == output.size()) output_progress_ms = now_ms();
    output.insert(output.end(), data, data + length);
  }
  net_wake_worker();
}

std::vector<uint8_t> net_output_take() {
  std::lock_guard<std::mutex> lock(output_mutex);
  std::vector<uint8_t> all;
  for (closing_socket& c : closing) {
    all.insert(all.end(), c.rest.begin(), c.rest.end());
    c.rest.clear();
  }
  std::vector<uint8_t> current = take_unsent();
  all.insert(all.end(), current.begin(), current.end());
  return all;
}

size_t net_output_pending() { return unsent_bytes(); }
