#include "platform/launch_forward.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

namespace quoril {
namespace {

// A key of this test process alone, so runs beside each other never meet.
std::string test_key(std::string_view name) {
  return launch_key(std::string("/tmp/launch-test-") + std::to_string(::getpid()) + "/" + std::string(name), ":0");
}

struct Received {
  std::mutex mutex;
  std::vector<std::vector<std::string>> launches;
  std::vector<LaunchListener::Take> takes;
};

LaunchListener::Deliver keep_into(Received& received, bool take_at_once) {
  return [&received, take_at_once](std::vector<std::string> files, LaunchListener::Take take) {
    std::lock_guard lock(received.mutex);
    received.launches.push_back(std::move(files));
    if (take_at_once) (void)take();
    received.takes.push_back(std::move(take));
  };
}

TEST(LaunchForward, ALaterLaunchHandsItsFilesToTheRunningOneInOrder) {
  Received received;
  const std::string key = test_key("files");
  auto listener = LaunchListener::start(key, keep_into(received, true));
  ASSERT_TRUE(listener);
  EXPECT_FALSE(LaunchListener::start(key, keep_into(received, true))) << "a second listener on one key";

  const std::vector<std::string> files = {"/home/a/painting one.psd", "/home/a/\xff\xfe raw bytes.png"};
  EXPECT_EQ(forward_launch(key, files), LaunchForwarded::Forwarded);
  EXPECT_EQ(forward_launch(key, {}), LaunchForwarded::Forwarded) << "a launch without files brings the window up";
  std::lock_guard lock(received.mutex);
  ASSERT_EQ(received.launches.size(), 2u);
  EXPECT_EQ(received.launches[0], files);
  EXPECT_TRUE(received.launches[1].empty());
}

TEST(LaunchForward, WithNobodyToTakeItALaunchStartsItsOwnWindow) {
  const std::string key = test_key("none");
  EXPECT_EQ(forward_launch(key, {"/a.png"}), LaunchForwarded::NoInstance) << "nobody listens";

  {
    auto listener = LaunchListener::start(key, [](std::vector<std::string>, LaunchListener::Take) {});
    ASSERT_TRUE(listener);
  }
  EXPECT_EQ(forward_launch(key, {"/a.png"}), LaunchForwarded::NoInstance) << "the instance has ended";
  EXPECT_TRUE(LaunchListener::start(key, [](std::vector<std::string>, LaunchListener::Take) {}))
      << "the name is free again once an instance ends";
}

// A main thread that does not take the launch in time (busy, or ending) must not open the
// files later as well: the launching process opens them itself.
TEST(LaunchForward, ALaunchTheRunningOneTakesTooLateIsNotOpenedTwice) {
  Received received;
  const std::string key = test_key("late");
  auto listener = LaunchListener::start(key, keep_into(received, false), 150);
  ASSERT_TRUE(listener);
  EXPECT_EQ(forward_launch(key, {"/late.png"}), LaunchForwarded::NoInstance);
  std::lock_guard lock(received.mutex);
  ASSERT_EQ(received.takes.size(), 1u);
  EXPECT_FALSE(received.takes[0]()) << "taken after the launch gave up on it";
}

// What arrives on the socket is checked before anything reaches the program.
TEST(LaunchForward, ARequestThatIsNotWholeAndWithinItsLimitsIsRefused) {
  Received received;
  const std::string key = test_key("refused");
  auto listener = LaunchListener::start(key, keep_into(received, true));
  ASSERT_TRUE(listener);

  std::vector<std::string> too_many(kLaunchMaxFiles + 1, "/x.png");
  EXPECT_EQ(forward_launch(key, too_many), LaunchForwarded::NoInstance);
  EXPECT_EQ(forward_launch(key, {std::string(kLaunchMaxBytes, '/')}), LaunchForwarded::NoInstance);

  const auto send_raw = [&](std::string bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, key.data(), key.size());
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + key.size());
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
      (void)!::write(fd, bytes.data(), bytes.size());
      ::shutdown(fd, SHUT_WR);
      char c;
      while (::read(fd, &c, 1) == 1) answer += c;
    }
    ::close(fd);
    return answer;
  };
  const auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"no header", "hello"},
      {"a count past the files sent", "QLAUNCH1" + u32(2) + u32(6) + "/a.png"},
      {"a length past the end", "QLAUNCH1" + u32(1) + u32(600) + "/a.png"},
      {"bytes after the last file", "QLAUNCH1" + u32(1) + u32(6) + "/a.png" + "xx"},
      {"a relative path", "QLAUNCH1" + u32(1) + u32(5) + "a.png"},
      {"a path with a NUL", "QLAUNCH1" + u32(1) + u32(6) + std::string("/a\0png", 6)},
      {"a count past the limit", "QLAUNCH1" + u32(kLaunchMaxFiles + 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(send_raw(c.bytes), "N") << c.what;
  EXPECT_EQ(send_raw("QLAUNCH1" + u32(1) + u32(6) + "/a.png"), "Y") << "the well-formed twin";

  std::lock_guard lock(received.mutex);
  ASSERT_EQ(received.launches.size(), 1u);
  EXPECT_EQ(received.launches[0], std::vector<std::string>{"/a.png"});
}

// The abstract socket has no permissions: another user could listen on the name or send to
// it. Neither end deals with a peer of another user.
TEST(LaunchForward, APeerOfAnotherUserIsRefusedOnBothEnds) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  constexpr uid_t kNobody = 65534;
  Received received;
  const std::string key = test_key("users");
  {
    auto listener = LaunchListener::start(key, keep_into(received, true));
    ASSERT_TRUE(listener);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
      ::_exit(forward_launch(key, {"/secret.png"}, 1000) == LaunchForwarded::NoInstance ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's launch was taken";
    std::lock_guard lock(received.mutex);
    EXPECT_TRUE(received.launches.empty());
  }

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    auto squatter = LaunchListener::start(key, [](std::vector<std::string>, LaunchListener::Take take) { take(); });
    (void)!::write(ready[1], squatter ? "1" : "0", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(c, '1');
  EXPECT_EQ(forward_launch(key, {"/secret.png"}, 1000), LaunchForwarded::NoInstance)
      << "the files went to another user's listener";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(LaunchForward, EachUserSettingsFolderAndDisplayHasItsOwnKey) {
  const std::string key = launch_key("/home/a/.config/quoril", ":0");
  EXPECT_EQ(key, launch_key("/home/a/.config/quoril", ":0"));
  EXPECT_NE(key, launch_key("/home/a/.config/quoril", ":1"));
  EXPECT_NE(key, launch_key("/home/b/.config/quoril", ":0"));
  EXPECT_NE(key.find(std::to_string(::getuid())), std::string::npos);
}

}  // namespace
}  // namespace quoril
