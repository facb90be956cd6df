#include "diagnostics/crash_log.h"

#include "common/assert.h"
#include "settings/settings_folder.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

using namespace quoril;
namespace fs = std::filesystem;

namespace {

// The settings folder is resolved once per process, so the whole program gets one private
// home before the first test runs.
class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/quoril-diagnostics-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // The settings folder of the test running: each test has one of its own.
  static fs::path settings() { return *settings_folder(); }

 private:
  static inline fs::path root_;
};
const auto* const g_home = ::testing::AddGlobalTestEnvironment(new PrivateHome);

using test::read_text;
using test::write_text;

}  // namespace

TEST(CrashLog, PathsAndRecordLines) {
  fs::remove_all(PrivateHome::settings());
  EXPECT_FALSE(existing_crash_log_path());
  EXPECT_FALSE(fs::exists(PrivateHome::settings()));  // looking creates nothing

  append_crash_log_line("first");
  const auto log = existing_crash_log_path();
  ASSERT_TRUE(log);
  EXPECT_EQ(*log, PrivateHome::settings() / "crash.log");
  EXPECT_TRUE(std::regex_match(read_text(*log), std::regex(R"(\[[1-9][0-9]*\] headroom=n/a \| first\n)")));

  write_text(*log, "");
  append_crash_log_line_to(*log, "two\nlines", 0);
  append_crash_log_line_to(std::nullopt, "nowhere", 1);
  EXPECT_EQ(read_text(*log), "[0] headroom=n/a | two\nlines\n");
  EXPECT_EQ(unix_seconds(std::chrono::system_clock::time_point(std::chrono::seconds(-5))), 0u);
  EXPECT_EQ(unix_seconds(std::chrono::system_clock::time_point(std::chrono::seconds(7))), 7u);
}

TEST(CrashLog, SizeCap) {
  const fs::path log = *crash_log_path();
  // At the cap the old content stays; one byte past it, the marker replaces everything.
  for (const std::uint64_t size : {kCrashLogCap, kCrashLogCap + 1}) {
    const std::string old(size, 'o');
    write_text(log, old);
    append_crash_log_line_to(log, "next", 9);
    const std::string line = "[9] headroom=n/a | next\n";
    EXPECT_EQ(read_text(log), size == kCrashLogCap ? old + line
                                                    : std::string(kCrashLogTruncatedMarker) + line);
  }
  // Report blocks ignore the cap, so a crash is never truncated away.
  const std::string old(kCrashLogCap + 10, 'o');
  write_text(log, old);
  write_panic_report_to(log, "", std::source_location::current(), 3);
  const std::string text = read_text(log);
  EXPECT_TRUE(text.starts_with(old + "\n===== Quoril panic @ unix 3 =====\n"));
  EXPECT_NE(text.find("\nmessage: <non-string panic payload>\n"), std::string::npos);
}

TEST(CrashLog, ReportBlockLayout) {
  const fs::path log = *crash_log_path();
  write_text(log, "[1] headroom=n/a | session start\n");
  const auto where = std::source_location::current();
  write_panic_report_to(log, "tile index out of range", where, 1700000000);
  const std::regex block(
      R"(\[1\] headroom=n/a \| session start\n)"
      R"(\n===== Quoril panic @ unix 1700000000 =====\n)"
      R"(location: .*crash_log_test\.cpp:[0-9]+:[0-9]+\n)"
      R"(message: tile index out of range\n)"
      R"(anchor: install_panic_logger=0x[0-9a-f]+ arch=x86_64\n)"
      R"(backtrace:\n(.+\n)+)");
  EXPECT_TRUE(std::regex_match(read_text(log), block)) << read_text(log);
}

// A panic reaches the log and still runs the hook it replaced (the default report on standard
// error) before the process ends; so does an exception nobody caught.
TEST(CrashLogDeathTest, PanicsAreReportedThenPassedOn) {
  const fs::path log = *crash_log_path();
  write_text(log, "");
  EXPECT_DEATH(
      {
        install_panic_logger();
        QUORIL_ASSERT(1 + 1 == 3, "arithmetic broke");
      },
      "panic at .*crash_log_test.cpp:[0-9]+: arithmetic broke");
  EXPECT_DEATH(
      {
        install_panic_logger();
        std::thread([] { throw std::runtime_error("nobody caught this"); }).join();
      },
      "nobody caught this");
  const std::string text = read_text(log);
  const std::regex reports(
      R"(\n===== Quoril panic @ unix [0-9]+ =====\nlocation: .*crash_log_test\.cpp:[0-9]+:[0-9]+\nmessage: arithmetic broke\n(.|\n)*)"
      R"(\n===== Quoril panic @ unix [0-9]+ =====\nlocation: .*\nmessage: nobody caught this\n(.|\n)*)");
  EXPECT_TRUE(std::regex_match(text, reports)) << text;
}

// A fault raised as a signal writes the report block from the handler and the process still
// dies by that signal (the default action runs after the report).
TEST(CrashLog, AFatalSignalWritesTheReportAndStillKillsTheProcess) {
  const fs::path log = PrivateHome::settings() / "signal.log";
  fs::create_directories(log.parent_path());
  write_text(log, "[1] headroom=n/a | session start\n");
  for (int signo : {SIGSEGV, SIGFPE}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      install_fatal_signal_report(log);
      ::raise(signo);
      ::_exit(3);  // not reached: the signal ends the child
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signo);
  }
  const std::string text = read_text(log);
  const std::regex block(
      R"(\[1\] headroom=n/a \| session start\n)"
      R"(\n===== Quoril panic @ unix [1-9][0-9]* =====\nlocation: SIGSEGV:0:0\nmessage: fatal signal 11 \(SIGSEGV\)\n)"
      R"(anchor: install_panic_logger=0x[0-9a-f]+ arch=x86_64\nbacktrace:\n(.+\n)+\n)"
      R"(\n===== Quoril panic @ unix [1-9][0-9]* =====\nlocation: SIGFPE:0:0\nmessage: fatal signal 8 \(SIGFPE\)\n)"
      R"(anchor: install_panic_logger=0x[0-9a-f]+ arch=x86_64\nbacktrace:\n(.+\n)+\n)");
  EXPECT_TRUE(std::regex_match(text, block)) << text;
}
