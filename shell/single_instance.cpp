// The single-instance check: an abstract UNIX socket bound under a per-user name. A later
// start connects to it; the listening copy's thread turns each connection into a posted
// message for its main window.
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

// 1 when a copy listens under the name; connecting is the whole request.
int ask_running_copy(const sockaddr_un& address, socklen_t length) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  int found = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  close(fd);
  return found;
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
    close(peer);
    post_message(window, MSG_INSTANCE_RAISE, 0, 0);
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
  if (ask_running_copy(address, length)) return single_instance_handed_over = 1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) {
    int error = errno;
    close(fd);
    // Another copy bound the name between our two tries: it is the running one.
    return single_instance_handed_over = error == EADDRINUSE && ask_running_copy(address, length);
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
