// The single-instance check: an abstract UNIX socket bound under a per-user name. A later
// start connects to it; the listening copy's thread turns each connection into a posted
// message for its main window. Abstract names are open to every local user, so both ends
// check the other's credentials: only our own user counts.
#include "shell/single_instance.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

namespace {

struct instance_record {
  int listener = -1;
  int stop_event = -1;
  std::thread server;
};
instance_record instance;

socklen_t abstract_address(const std::string& name, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  size_t length = name.size() < sizeof address->sun_path - 1 ? name.size() : sizeof address->sun_path - 1;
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

enum copy_answer { NO_COPY, OUR_COPY, FOREIGN_LISTENER };

// Whether a copy listens under the name; connecting is the whole request. A listener of
// another user is squatting the name and is not asked anything.
copy_answer ask_running_copy(const sockaddr_un& address, socklen_t length) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return NO_COPY;
  copy_answer answer = NO_COPY;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
    answer = peer_is_us(fd) ? OUR_COPY : FOREIGN_LISTENER;
  close(fd);
  return answer;
}

void serve(int listener, int stop_event, window_handle window) {
  pollfd fds[2] = {{listener, POLLIN, 0}, {stop_event, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    int ours = peer_is_us(peer);
    close(peer);
    if (ours) post_message(window, MSG_INSTANCE_RAISE, 0, 0);
  }
}

}  // namespace

std::string single_instance_name() {
  size_t file_hash = std::hash<std::string>{}(registry_file());
  return "orvin-rd." + std::to_string(getuid()) + "." + std::to_string(file_hash);
}

int single_instance_handed_over = 0;

int single_instance_claim(const std::string& name) {
  sockaddr_un address;
  socklen_t length = abstract_address(name, &address);
  copy_answer answer = ask_running_copy(address, length);
  if (answer == OUR_COPY) return single_instance_handed_over = 1;
  if (answer == FOREIGN_LISTENER) return 0;  // the name is taken from us: run without it
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) {
    int error = errno;
    close(fd);
    // Another copy bound the name between our two tries: it is the running one if ours.
    return single_instance_handed_over =
               error == EADDRINUSE && ask_running_copy(address, length) == OUR_COPY;
  }
  instance.listener = fd;
  return 0;
}

void single_instance_serve(window_handle window) {
  if (instance.listener < 0 || instance.server.joinable()) return;
  instance.stop_event = eventfd(0, EFD_CLOEXEC);
  if (instance.stop_event < 0) return;
  instance.server = std::thread(serve, instance.listener, instance.stop_event, window);
}

void single_instance_release() {
  if (instance.server.joinable()) {
    uint64_t one = 1;
    if (write(instance.stop_event, &one, sizeof one) == sizeof one) instance.server.join();
    else instance.server.detach();
  }
  if (instance.stop_event >= 0) close(instance.stop_event);
  if (instance.listener >= 0) close(instance.listener);
  instance = {};
}
