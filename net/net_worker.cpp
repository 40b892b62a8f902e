#include "net/net_worker.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "gfx/surface.h"
#include "rdp/session.h"
#include "shell/shell_state.h"

net_state_record net_state;
std::atomic<int> next_generation{27};
std::atomic<uint64_t> bytes_received{0};
uint64_t bytes_sent = 0;

namespace {

int wake_fd = -1;

constexpr int IDLE_WAIT_MS = 40;
constexpr int WAIT_MS = 600;
constexpr int HOLDING_WAIT_MS = 200;
constexpr int SEND_WAIT_MS = 5000;

void clear_net_state() {
  net_state.active = 0;
  net_state.socket = 0;
  net_state.connected = 0;
  net_state.generation = 0;
  net_state.failed = 0;
  std::memset(net_state.rx_buffer, 0, sizeof net_state.rx_buffer);
  net_state.rx_length = 0;
  net_state.buffer_free = 0;
  net_state.command = 0;
  net_state.port = 0;
  std::memset(net_state.server_host, 0, sizeof net_state.server_host);
}

void post_net(uint32_t message, wparam w) {
  post_message(shell_state.main_window, message, w,
               static_cast<lparam>(net_state.generation.load()) << 8);
}

// Whoever swaps the socket out closes it, so the two threads never close it twice. 0 is the
// value left by the reset (no socket yet), never a descriptor of ours.
void drop_socket() {
  int s = net_state.socket.exchange(-1);
  if (s > 0) close(s);
}

// The one failure report: failed first, so the other side leaves the socket alone.
void fail_connection() {
  net_state.failed = 1;
  drop_socket();
  post_net(MSG_NET_EVENT, 1);
}

// Sleeps up to ms, returning early when the UI thread signals the wake-up descriptor.
void wait_for_wake(int ms) {
  pollfd p{wake_fd, POLLIN, 0};
  if (poll(&p, 1, ms) > 0) {
    uint64_t n;
    if (read(wake_fd, &n, sizeof n) < 0) return;
  }
}

int resolve_host(const char* host, in_addr* out) {
  in_addr_t a = inet_addr(host);
  if (a != INADDR_NONE) {
    out->s_addr = a;
    return 1;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return 0;
  *out = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
  freeaddrinfo(list);
  return 1;
}

void start_connect() {
  net_state.command = 0;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    net_state.socket = -1;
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
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(net_state.port.load()));
  if (!resolve_host(net_state.server_host, &address.sin_addr)) {
    fail_connection();
    return;
  }
  int r = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  net_state.buffer_free = 1;
  if (r == 0) {
    net_state.connected = 1;
    post_net(MSG_NET_CONNECTED, 0);
  } else if (errno != EINPROGRESS) {
    fail_connection();
  }
}

// A finished non-blocking connect is writable whether it worked or not; SO_ERROR tells.
int connect_error(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

void receive_chunk(int fd) {
  if (net_state.buffer_free != 1) return;
  ssize_t n = recv(fd, net_state.rx_buffer, RX_CHUNK_SIZE, 0);
  if (n > 0) {
    net_state.rx_length = static_cast<int>(n);
    net_state.buffer_free = 0;
    bytes_received += static_cast<uint64_t>(n);
    post_net(MSG_NET_EVENT, 0);
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (net_state.active && !net_state.failed) fail_connection();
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
  if (connected && net_state.buffer_free == 1 && reassembly_has_room())
    p.events |= POLLIN;
  else if (connected)
    p.timeout_ms = HOLDING_WAIT_MS;
  return p;
}

void handle_events(int fd, short events, short revents) {
  if ((revents & POLLOUT) && !net_state.connected) {
    if (connect_error(fd) != 0) {
      fail_connection();
      return;
    }
    net_state.connected = 1;
    post_net(MSG_NET_CONNECTED, 0);
  }
  if ((events & POLLIN) && (revents & POLLIN)) {
    net_state.connected = 1;
    receive_chunk(fd);
  }
  // A readable error is left to recv, which reports it after the data in front of it.
  bool error = revents & (POLLERR | POLLHUP | POLLNVAL);
  if (error && !(revents & POLLIN) && net_state.active && !net_state.failed) fail_connection();
}

void worker_pass() {
  if (!net_state.active) {
    wait_for_wake(IDLE_WAIT_MS);
    return;
  }
  if (net_state.command == NET_CONNECT_COMMAND) start_connect();
  int fd = net_state.socket;
  wait_plan plan = plan_wait();
  if (!plan.watch || fd <= 0) {
    wait_for_wake(IDLE_WAIT_MS);
    return;
  }
  pollfd p[2] = {{fd, plan.events, 0}, {wake_fd, POLLIN, 0}};
  int r = poll(p, 2, plan.timeout_ms);
  if (p[1].revents & POLLIN) {
    uint64_t n;
    if (read(wake_fd, &n, sizeof n) < 0) n = 0;
  }
  if (r <= 0 || !net_state.active || net_state.failed) return;
  handle_events(fd, plan.events, p[0].revents);
}

void net_worker() {
  setpriority(PRIO_PROCESS, 0, 1);  // one step below the UI thread
  for (;;) worker_pass();
}

// Waits until the socket takes more bytes; 0 on a time-out or error.
int wait_writable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  int r;
  do r = poll(&p, 1, SEND_WAIT_MS);
  while (r < 0 && errno == EINTR);
  return r > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
}

}  // namespace

void net_start_worker() {
  static bool started = false;
  clear_net_state();
  if (started) return;
  started = true;
  wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::thread(net_worker).detach();
}

void net_wake_worker() {
  if (wake_fd < 0) return;
  uint64_t one = 1;
  if (write(wake_fd, &one, sizeof one) < 0) return;  // already signalled: full counter
}

int net_request_connect(const char* host, int port) {
  if (net_state.active) return 0;
  clear_net_state();
  int generation = next_generation;
  net_state.generation = generation;
  next_generation = generation + 1 > 255 ? 0 : generation + 1;
  net_state.port = port;
  std::strncpy(net_state.server_host, host, sizeof net_state.server_host - 1);
  net_state.command = NET_CONNECT_COMMAND;
  net_state.active = 1;  // last: the worker acts once it sees active
  connecting = 1;
  shell_state.password_typing = 1;
  logon_sent = 0;
  std::atomic_ref<unsigned>(reassembly_fill).store(0);  // the worker reads it
  net_wake_worker();
  return 1;
}

int net_close() {
  fill_rect(0, 0, DESKTOP_WIDTH, DESKTOP_HEIGHT, 0);
  if (net_state.socket == -1) return -1;
  net_state.failed = 1;
  drop_socket();
  net_state.active = 0;
  return 0;
}

void net_disconnect() {
  connecting = 0;
  net_close();
}

void net_close_if_active() {
  if (net_state.active) net_close();
}

void net_report_loss() {
  if (net_state.active && !net_state.failed) fail_connection();
}

void net_send(const uint8_t* data, size_t length) {
  bytes_sent += length;
  int fd = net_state.socket;
  if (fd <= 0 || length == 0) return;
  size_t done = 0;
  while (done < length) {
    ssize_t n = send(fd, data + done, length - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(fd)) continue;
    net_report_loss();
    return;
  }
}

bool reassembly_has_room() {
  return std::atomic_ref<unsigned>(reassembly_fill).load() + RX_CHUNK_SIZE <= REASSEMBLY_SIZE;
}
