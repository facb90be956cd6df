// The private X server of the window tests: a server that cannot start, or hangs while it
// starts, ends the wait in bounded time with a reason the test log shows.
#include "ui/x_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace
}  // namespace quoril
