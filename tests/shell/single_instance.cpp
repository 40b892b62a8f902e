// The single-instance socket between users: only our own user may ask us to come to the
// front, and a name held by another user's program is not taken for our running copy.
// Another user is a forked child that drops to uid 65534, so the test needs root.
#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

constexpr uid_t OTHER_USER = 65534;
int raises = 0;
int wanted_raises = 0;
std::chrono::steady_clock::time_point deadline;

// Counts the requests; its timer ends the loop once enough came or time is up.
lresult counting_window(window_handle w, uint32_t m, wparam a, lparam b) {
  if (m == MSG_INSTANCE_RAISE) ++raises;
  if (m == WM_TIMER && (raises >= wanted_raises || std::chrono::steady_clock::now() > deadline))
    post_quit_message(0);
  if (m == MSG_INSTANCE_RAISE || m == WM_TIMER) return 0;
  return default_window_procedure(w, m, a, b);
}

window_handle test_window() {
  platform_use_backend(headless_backend());
  static window_handle window = [] {
    register_class({"InstanceTest", 0, counting_window});
    return create_window("InstanceTest", "", nullptr, 0, 0, 10, 10, 0);
  }();
  return window;
}

std::string unique_name(const char* what) {
  return std::string("orvin-rd-test.") + what + "." + std::to_string(getpid());
}

socklen_t address_of(const std::string& name, sockaddr_un* a) {
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  std::memcpy(a->sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

void become_other_user() {
  if (setresgid(OTHER_USER, OTHER_USER, OTHER_USER) != 0 ||
      setresuid(OTHER_USER, OTHER_USER, OTHER_USER) != 0)
    _exit(2);
}

// Connects to the name as we do or, in a child, as another user; the exit code says
// whether the connection was made (0) so a refusal is not mistaken for no attempt.
int connect_as(const std::string& name, bool other_user) {
  pid_t child = fork();
  if (child == 0) {
    if (other_user) become_other_user();
    sockaddr_un a;
    socklen_t n = address_of(name, &a);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    _exit(fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), n) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the loop until the count reaches want or ms pass.
bool wait_for_raises(int want, int ms = 20000) {
  wanted_raises = want;
  deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  set_timer(test_window(), 1, 10);
  run_message_loop();
  kill_timer(test_window(), 1);
  return raises >= want;
}

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "another user's connection needs root";
    raises = 0;
  }
  void TearDown() override { single_instance_release(); }
};

TEST_F(SingleInstance, OnlyOurUserMayAskUsToComeToTheFront) {
  std::string name = unique_name("raise");
  ASSERT_EQ(single_instance_claim(name), 0);
  single_instance_serve(test_window());
  ASSERT_EQ(connect_as(name, true), 0);  // connected, but as someone else
  ASSERT_EQ(connect_as(name, false), 0);
  // Taken in order: anything the other user's connection raised was posted before ours,
  // so once ours is in and the queue has run on a while, a second one would be there.
  ASSERT_TRUE(wait_for_raises(1));
  wait_for_raises(1000, 200);
  EXPECT_EQ(raises, 1);
}

TEST_F(SingleInstance, AnotherUsersListenerIsNotOurRunningCopy) {
  std::string name = unique_name("squat");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t squatter = fork();
  if (squatter == 0) {
    become_other_user();
    sockaddr_un a;
    socklen_t n = address_of(name, &a);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), n) != 0 || listen(fd, 4) != 0) _exit(1);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(single_instance_claim(name), 0);
  EXPECT_EQ(single_instance_handed_over, 0);
  kill(squatter, SIGKILL);
  waitpid(squatter, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
