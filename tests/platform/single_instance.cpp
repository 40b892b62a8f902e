// SPDX-License-Identifier: Apache-2.0
// The single-instance socket: a later start's request reaches the running copy's window as
// it was sent (any bytes, up to the limit), and the later start counts as handed over only
// once the copy confirmed it: a refusal or no answer at all leaves it to run by itself. Only
// our own user may ask, and a name held by another user's program is not taken for our
// running copy. Another user is a forked child that drops to uid 65534, so those tests need
// root.
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace {

constexpr uid_t OTHER_USER = 65534;
constexpr int NO_ANSWER = -1;
constexpr uint32_t MSG_REQUEST = WM_USER + 7;

struct window_record_of_test {
  int raises = 0;
  int answer = 1;  // what the window answers; NO_ANSWER: it never does
  wparam last_number = 0;
  std::string seen;
  std::atomic<int> asker_done{0};
  std::chrono::steady_clock::time_point deadline;
};
window_record_of_test window_log;

// Takes each request as the main window does and answers as the test says; its timer ends
// the loop once the asker is through.
lresult test_window_procedure(window_handle w, uint32_t m, wparam a, lparam b) {
  if (m == MSG_REQUEST) {
    ++window_log.raises;
    window_log.last_number = a;
    if (single_instance_request(a, &window_log.seen) && window_log.answer != NO_ANSWER)
      single_instance_answer(a, window_log.answer);
    return 0;
  }
  if (m == WM_TIMER) {
    if (window_log.asker_done || std::chrono::steady_clock::now() > window_log.deadline)
      post_quit_message(0);
    return 0;
  }
  return default_window_procedure(w, m, a, b);
}

window_handle test_window() {
  platform_use_backend(headless_backend());
  static window_handle window = [] {
    register_class({"InstanceTest", 0, test_window_procedure});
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

// Runs the window's loop while `ask` runs on a thread of its own, as a later start would;
// returns once it is through (the loop's own limit: 20 s).
void ask_while_serving(const std::function<void()>& ask) {
  window_log.asker_done = 0;
  std::thread asker([&] {
    ask();
    window_log.asker_done = 1;
  });
  window_log.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  set_timer(test_window(), 1, 10);
  run_message_loop();
  kill_timer(test_window(), 1);
  asker.join();
}

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    window_log.raises = 0;
    window_log.answer = 1;
    window_log.seen = {};
  }
  void TearDown() override { single_instance_release(); }
};

TEST_F(SingleInstance, TheRunningCopysAnswerDecidesTheHandOver) {
  std::string name = unique_name("answer");
  ASSERT_EQ(single_instance_claim(name, {}), 0) << "no copy yet: this one holds the name";
  single_instance_serve(test_window(), MSG_REQUEST);
  const struct {
    int answer;
    int handed_over;
  } cases[] = {{1, 1}, {0, 0}, {NO_ANSWER, 0}};
  for (auto c : cases) {
    SetUp();
    window_log.answer = c.answer;
    int result = -1;
    const std::string sent("[::1]:3390\nanna b\n\0\xff", 20);
    ask_while_serving([&] { result = single_instance_claim(name, sent); });
    EXPECT_EQ(result, c.handed_over) << c.answer;
    EXPECT_EQ(window_log.raises, 1) << c.answer;
    EXPECT_EQ(window_log.seen, sent) << c.answer;
    // Once answered, or once its asker gave up waiting, a request is gone: the copy must not
    // act on it late.
    std::string late;
    EXPECT_EQ(single_instance_request(window_log.last_number, &late), 0) << c.answer;
  }
}

// A request is taken up to the limit, and one byte more is never handed to the window.
TEST_F(SingleInstance, ARequestIsBoundedByTheLimit) {
  std::string name = unique_name("limit");
  ASSERT_EQ(single_instance_claim(name, {}), 0);
  single_instance_serve(test_window(), MSG_REQUEST);
  const struct {
    size_t size;
    int handed_over, raises;
  } cases[] = {{INSTANCE_REQUEST_LIMIT, 1, 1}, {INSTANCE_REQUEST_LIMIT + 1, 0, 0}};
  for (auto c : cases) {
    SetUp();
    int result = -1;
    const std::string sent(c.size, 'x');
    ask_while_serving([&] { result = single_instance_claim(name, sent); });
    EXPECT_EQ(result, c.handed_over) << c.size;
    EXPECT_EQ(window_log.raises, c.raises) << c.size;
    EXPECT_EQ(window_log.seen, c.raises ? sent : "") << c.size;
  }
}

// A window run that asks for more than can be handed over serves later starts when the name
// is free, and never asks a copy that holds it.
TEST_F(SingleInstance, HoldingTheNameAsksNoOne) {
  std::string name = unique_name("hold");
  single_instance_hold(name);
  single_instance_serve(test_window(), MSG_REQUEST);
  int result = -1;
  ask_while_serving([&] {
    single_instance_hold(name);  // as a second such run would: the name is taken
    result = single_instance_claim(name, {});
  });
  EXPECT_EQ(result, 1) << "the run that held it answered";
  EXPECT_EQ(window_log.raises, 1) << "the second holder asked nothing";
}

TEST_F(SingleInstance, OnlyOurUserMayAskUsToComeToTheFront) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's connection needs root";
  std::string name = unique_name("raise");
  ASSERT_EQ(single_instance_claim(name, {}), 0);
  single_instance_serve(test_window(), MSG_REQUEST);
  int other_asked = -1, ours = -1;
  ask_while_serving([&] {
    pid_t child = fork();
    if (child == 0) {  // asks as a later start does, whoever listens; 0: connected, no reply
      become_other_user();
      sockaddr_un a;
      socklen_t n = address_of(name, &a);
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      timeval wait{5, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      char reply[4];
      if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), n) != 0) _exit(2);
      // The copy may close before the request is written: a broken pipe, not a signal.
      ssize_t sent = send(fd, "host\n\n", 6, MSG_NOSIGNAL);
      if (sent < 0 && errno == EPIPE) _exit(0);
      if (sent != 6) _exit(2);
      ssize_t got = read(fd, reply, sizeof reply);  // closed with the request unread: a reset
      _exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    other_asked = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    ours = single_instance_claim(name, {});
  });
  EXPECT_EQ(other_asked, 0) << "another user's request is closed unanswered";
  EXPECT_EQ(ours, 1);
  EXPECT_EQ(window_log.raises, 1) << "only our own request reached the window";
}

TEST_F(SingleInstance, AnotherUsersListenerIsNotOurRunningCopy) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's listener needs root";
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
  EXPECT_EQ(single_instance_claim(name, {}), 0) << "not handed over to a stranger";
  kill(squatter, SIGKILL);
  waitpid(squatter, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
