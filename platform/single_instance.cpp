// SPDX-License-Identifier: Apache-2.0
// The single-instance check: an abstract UNIX socket bound under a per-user name. A later
// start connects to it, writes its request and ends its side of the connection; the
// listening copy's thread hands the request to the serving window as a posted message,
// waits a bounded time for the UI thread's answer and writes it back as one line, "1" or
// "0". Abstract names are open to every local user, so both ends check the other's
// credentials: only our own user counts.
#include "platform/single_instance.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace {

constexpr int REQUEST_WAIT_MS = 2000;   // for the asker's request, once it connected
constexpr int ANSWER_WAIT_MS = 3000;    // for the UI thread's answer
constexpr int REPLY_WAIT_MS = 5000;     // the asker, for the reply: longer than the above

struct instance_record {
  int listener = -1;
  int stop_event = -1;
  std::thread server;
};
instance_record instance;

// The one request being answered, between the serving thread and the UI thread.
struct pending_record {
  std::mutex lock;
  std::condition_variable answered;
  uint64_t number = 0;
  int live = 0;     // the asker still waits for the answer
  int answer = -1;  // 1 carried out, 0 declined; -1 none yet
  int stopping = 0;
  std::string request;
};
pending_record pending;

socklen_t abstract_address(const std::string& name, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  size_t length = std::min(name.size(), sizeof address->sun_path - 1);
  std::memcpy(address->sun_path + 1, name.data(), length);  // leading 0: abstract namespace
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// 1 when the other end of a connected socket runs as our user.
int peer_is_us(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == getuid();
}

// Reads from a non-blocking fd into text until the other end has ended its side; 0 when more
// than limit bytes come, wait_ms pass or stop_event (-1: none) fires first.
int read_to_end(int fd, int stop_event, size_t limit, int wait_ms, std::string* text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_event, POLLIN, 0}};
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    int n = poll(fds, stop_event >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (stop_event >= 0 && fds[1].revents)) return 0;
    if (n == 0) continue;
    char chunk[256];
    ssize_t got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got == 0) return 1;
    if (got < 0) return 0;
    text->append(chunk, static_cast<size_t>(got));
    if (text->size() > limit) return 0;
  }
}

// The answer the UI thread gave within ANSWER_WAIT_MS; -1 for none (then it is not to act).
int wait_for_answer(const std::string& request, window_handle window, uint32_t message) {
  std::unique_lock<std::mutex> hold(pending.lock);
  if (pending.stopping) return -1;
  uint64_t number = ++pending.number;
  pending.request = request;
  pending.answer = -1;
  pending.live = 1;
  hold.unlock();
  post_message(window, message, static_cast<wparam>(number), 0);
  hold.lock();
  pending.answered.wait_for(hold, std::chrono::milliseconds(ANSWER_WAIT_MS),
                            [] { return pending.answer >= 0 || pending.stopping; });
  pending.live = 0;
  return pending.answer;
}

void answer_asker(int peer, int stop_event, window_handle window, uint32_t message) {
  std::string text;
  if (!read_to_end(peer, stop_event, INSTANCE_REQUEST_LIMIT, REQUEST_WAIT_MS, &text)) return;
  int answer = wait_for_answer(text, window, message);
  if (answer < 0) return;
  const char* reply = answer ? "1\n" : "0\n";
  if (send(peer, reply, 2, MSG_NOSIGNAL | MSG_DONTWAIT) != 2) return;  // the asker runs alone
}

void serve(int listener, int stop_event, window_handle window, uint32_t message) {
  pollfd fds[2] = {{listener, POLLIN, 0}, {stop_event, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (peer < 0) continue;
    if (peer_is_us(peer)) answer_asker(peer, stop_event, window, message);
    close(peer);
  }
}

enum copy_answer { NO_COPY, CONFIRMED, NOT_CONFIRMED, FOREIGN_LISTENER };

// Whether a copy listens under the name and carried out the request. A listener of another
// user is squatting the name and is not told anything.
copy_answer ask_running_copy(const sockaddr_un& address, socklen_t length,
                             const std::string& request) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return NO_COPY;
  copy_answer answer = NO_COPY;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    answer = peer_is_us(fd) ? NOT_CONFIRMED : FOREIGN_LISTENER;
    std::string reply;
    if (answer == NOT_CONFIRMED &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size()) &&
        shutdown(fd, SHUT_WR) == 0 && read_to_end(fd, -1, 2, REPLY_WAIT_MS, &reply) &&
        reply == "1\n")
      answer = CONFIRMED;
  } else if (errno == EAGAIN) {
    answer = NOT_CONFIRMED;  // a copy so busy that its queue is full: no hand-over
  }
  close(fd);
  return answer;
}

}  // namespace

std::string single_instance_name() {
  size_t file_hash = std::hash<std::string>{}(registry_file());
  return "orvin-rd." + std::to_string(getuid()) + "." + std::to_string(file_hash);
}

namespace {

// Binds and listens under the name; 0 with errno set when that fails.
int hold_name(const sockaddr_un& address, socklen_t length) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return 0;
  }
  instance.listener = fd;
  return 1;
}

}  // namespace

int single_instance_claim(const std::string& name, const std::string& request) {
  sockaddr_un address;
  socklen_t length = abstract_address(name, &address);
  copy_answer answer = ask_running_copy(address, length, request);
  if (answer == CONFIRMED) return 1;
  if (answer != NO_COPY) return 0;  // a copy that did not confirm, or a squatter: run alone
  if (hold_name(address, length)) return 0;
  // Another copy bound the name between our two tries: it is the running one if ours.
  return errno == EADDRINUSE && ask_running_copy(address, length, request) == CONFIRMED;
}

void single_instance_hold(const std::string& name) {
  sockaddr_un address;
  socklen_t length = abstract_address(name, &address);
  hold_name(address, length);
}

void single_instance_serve(window_handle window, uint32_t message) {
  if (instance.listener < 0 || instance.server.joinable()) return;
  instance.stop_event = eventfd(0, EFD_CLOEXEC);
  if (instance.stop_event < 0) return;
  instance.server = std::thread(serve, instance.listener, instance.stop_event, window, message);
}

int single_instance_request(wparam number, std::string* out) {
  std::lock_guard<std::mutex> hold(pending.lock);
  if (!pending.live || pending.answer >= 0 || pending.number != number) return 0;
  *out = pending.request;
  return 1;
}

void single_instance_answer(wparam number, int carried_out) {
  std::lock_guard<std::mutex> hold(pending.lock);
  if (!pending.live || pending.answer >= 0 || pending.number != number) return;
  pending.answer = carried_out ? 1 : 0;
  pending.answered.notify_all();
}

void single_instance_release() {
  if (instance.server.joinable()) {
    {
      std::lock_guard<std::mutex> hold(pending.lock);
      pending.stopping = 1;
      pending.answered.notify_all();
    }
    uint64_t one = 1;
    if (write(instance.stop_event, &one, sizeof one) == sizeof one) instance.server.join();
    else instance.server.detach();
  }
  if (instance.stop_event >= 0) close(instance.stop_event);
  if (instance.listener >= 0) close(instance.listener);
  instance = {};
  std::lock_guard<std::mutex> hold(pending.lock);
  pending.stopping = 0;
  pending.live = 0;
}
