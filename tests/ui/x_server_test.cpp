// The private X server of the window tests: a server that cannot start, or hangs while it
// starts, ends the wait in bounded time with a reason the test log shows, and the window
// test's body does not run; servers started at once each get a display of their own.
#include "ui/x_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ui/real_display.h"

namespace quoril {
namespace {

bool xvfb_installed() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

TEST(PrivateXServer, AServerThatCannotStartSaysWhy) {
  if (!xvfb_installed()) GTEST_SKIP() << "needs Xvfb";
  test::XServer server;
  EXPECT_FALSE(server.start("not-a-screen"));
  EXPECT_FALSE(server.ok());
  EXPECT_EQ(server.pid, -1);
  EXPECT_NE(server.failure.find("ended"), std::string::npos) << server.failure;
  EXPECT_NE(server.failure.find("Invalid screen configuration"), std::string::npos)
      << "the server's own words are kept: " << server.failure;

  // The same object then starts a working server.
  ASSERT_TRUE(server.start("320x200x24")) << server.failure;
  EXPECT_TRUE(server.failure.empty());
  EXPECT_EQ(server.name.front(), ':');
}

// A stand-in for Xvfb that never gives a display number and ignores SIGTERM, as a server
// stuck in its start does: the wait ends, the process is killed, and nothing blocks. A start
// that waited for the stand-in to end on its own would hold the test for an hour, past the
// time CTest gives it.
TEST(PrivateXServer, AServerStuckInItsStartIsGivenUpOnInBoundedTime) {
  namespace fs = std::filesystem;
  const fs::path bin = fs::temp_directory_path() / ("quoril-fake-xvfb-" + std::to_string(::getpid()));
  fs::create_directories(bin);
  {
    std::ofstream script(bin / "Xvfb");
    script << "#!/bin/sh\necho 'still starting' >&2\ntrap '' TERM\nexec sleep 3600\n";
  }
  fs::permissions(bin / "Xvfb", fs::perms::owner_all);
  const std::string path_before = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + path_before).c_str(), 1);

  test::XServer server;
  server.start_wait = std::chrono::seconds(1);
  server.stop_grace = std::chrono::milliseconds(300);
  const bool started = server.start("320x200x24");
  ::setenv("PATH", path_before.c_str(), 1);
  fs::remove_all(bin);

  EXPECT_FALSE(started);
  EXPECT_EQ(server.pid, -1) << "the stuck process was ended";
  EXPECT_NE(server.failure.find("no display number"), std::string::npos) << server.failure;
  EXPECT_NE(server.failure.find("still starting"), std::string::npos) << server.failure;
}

// Several servers started at once, as window test programs running side by side start them:
// each gets a display of its own, none of the low numbers people start X servers on by hand.
TEST(PrivateXServer, ServersStartedAtOnceEachHaveTheirOwnDisplay) {
  if (!xvfb_installed()) GTEST_SKIP() << "needs Xvfb";
  std::vector<std::unique_ptr<test::XServer>> servers;
  for (int i = 0; i < 4; ++i) servers.push_back(std::make_unique<test::XServer>());
  std::vector<std::thread> starting;
  for (auto& s : servers) starting.emplace_back([&s] { s->start("320x200x24"); });
  for (auto& t : starting) t.join();
  std::set<std::string> names;
  for (const auto& s : servers) {
    ASSERT_TRUE(s->ok()) << s->failure;
    EXPECT_GE(std::stoi(s->name.substr(1)), test::XServer::kFirstNumber) << s->name;
    names.insert(s->name);
  }
  EXPECT_EQ(names.size(), servers.size());
}

// A window fixture as the window tests write it: it skips without a display.
struct WithoutADisplay : ::testing::Test {
  test::PrivateDisplay display;
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
};
// Run only by the test below, in a process of its own.
TEST_F(WithoutADisplay, DISABLED_ItsBodyRunsOnlyOnADisplay) { std::printf("the body ran without a display\n"); }

// A server that does not start fails the window test, and its body, which would drive a
// program that was never started, does not run (it crashed the test program).
TEST(PrivateXServer, AWindowTestWhoseServerDoesNotStartFailsWithoutRunningItsBody) {
  namespace fs = std::filesystem;
  if (!xvfb_installed() || !test::have_program("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  const fs::path bin = fs::temp_directory_path() / ("quoril-failing-xvfb-" + std::to_string(::getpid()));
  fs::create_directories(bin);
  {
    std::ofstream script(bin / "Xvfb");
    script << "#!/bin/sh\necho '_XSERVTransMakeAllCOTSServerListeners: server already running' >&2\nexit 1\n";
  }
  fs::permissions(bin / "Xvfb", fs::perms::owner_all);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string cmd = "PATH='" + bin.string() + "':\"$PATH\" '" + self +
                          "' --gtest_also_run_disabled_tests --gtest_filter=WithoutADisplay.* 2>&1";
  std::string out;
  int status = -1;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    status = ::pclose(f);
  }
  fs::remove_all(bin);
  ASSERT_TRUE(WIFEXITED(status)) << "the test program died: " << out;
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the window test fails: " << out;
  EXPECT_NE(out.find("the private X server did not start"), std::string::npos) << out;
  EXPECT_NE(out.find("server already running"), std::string::npos) << "the server's words are kept: " << out;
  EXPECT_EQ(out.find("the body ran"), std::string::npos) << out;
}

}  // namespace
}  // namespace quoril
