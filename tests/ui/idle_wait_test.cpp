// A wait for what a started program shows: it lasts while the program is at work, ends soon
// after the program comes to rest without showing it, and ends at once when it shows.
#include "ui/idle_wait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::ShowWait;

pid_t start_shell(const char* script) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", script, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

TEST(ShowWait, LastsWhileTheProgramWorksAndEndsSoonAfterItRests) {
  struct Case {
    const char* what;
    const char* script;
    bool shows;
    ShowWait ended;
    std::chrono::milliseconds at_least;
  };
  // The bounds of each wait here: 300 ms once at rest (and a spell of rest), 3 s at work.
  for (const Case& c : {Case{"a program at rest", "exec sleep 30", false, ShowWait::CameToRest, 300ms},
                        Case{"a program at work", "while :; do :; done", false, ShowWait::StillAtWork, 3s},
                        Case{"what shows", "exec sleep 30", true, ShowWait::Shown, 0ms}}) {
    SCOPED_TRACE(c.what);
    pid_t pid = start_shell(c.script);
    ASSERT_GT(pid, 0);
    {
      const test::WatchedProcess watched(pid);
      const auto start = std::chrono::steady_clock::now();
      // What shows ends the wait: with no time limit of its own, a wait that went on past it
      // would hold the test until CTest ends it.
      EXPECT_EQ(c.shows ? test::wait_shown([] { return true; }, 24h, 24h)
                        : test::wait_shown([] { return false; }, 300ms, 3s),
                c.ended);
      EXPECT_GE(std::chrono::steady_clock::now() - start, c.at_least);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // Nothing watched: the wait lasts its time at rest.
  EXPECT_EQ(test::wait_shown([] { return false; }, 200ms, 3s), ShowWait::CameToRest);
}

}  // namespace
}  // namespace quoril
