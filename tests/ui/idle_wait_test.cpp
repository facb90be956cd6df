// A wait for what a started program shows: it lasts while the program is at work, ends soon
// after the program comes to rest without showing it, and ends at once when it shows.
#include "ui/idle_wait.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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

// A background worker is a thread niced below its own program's main thread: a program started
// under `nice` as a whole has none, however busy, and a wait for it does not go on for that.
// A worker of the watched program may end between the listing of its threads and the read of
// its state: that read fails (as a folder's does), and the thread is gone, not the wait.
TEST(ShowWait, AThreadWhoseStateCannotBeReadIsGone) {
  EXPECT_NO_THROW(EXPECT_FALSE(test::thread_run("/proc/self"))) << "a read that fails after the open";
  EXPECT_FALSE(test::thread_run("/proc/self/task/0/stat"));
  const auto self = test::thread_run("/proc/self/task/" + std::to_string(::gettid()) + "/stat");
  ASSERT_TRUE(self);
  EXPECT_EQ(self->state, 'R');
}

TEST(ShowWait, ABackgroundWorkerIsAThreadNicedBelowItsMainThread) {
  const auto own_nice = [](pid_t tid) {
    const auto run = test::thread_run("/proc/self/task/" + std::to_string(tid) + "/stat");
    return run ? run->nice : 0;
  };
  // This process, its main thread as it is and a busy thread niced below it.
  const long main_nice = own_nice(::getpid());
  if (main_nice >= 19) GTEST_SKIP() << "the test runs at the lowest priority already";
  std::atomic<bool> stop{false};
  std::atomic<int> niced{0};  // 1 niced, -1 it could not be
  std::thread worker([&] {
    niced = ::setpriority(PRIO_PROCESS, ::gettid(), static_cast<int>(main_nice + 1)) == 0 ? 1 : -1;
    while (!stop) {
    }
  });
  while (niced == 0) std::this_thread::yield();
  // A busy thread reads as ready to run (R) whether it holds a core or waits for one.
  const bool found_worker = niced > 0 && test::background_thread_waits_for_a_core(::getpid());
  stop = true;
  worker.join();
  ASSERT_GT(niced, 0) << "the worker could not be niced";
  EXPECT_TRUE(found_worker) << "a thread niced below the main thread was not taken for a background worker";

  // A busy program niced as a whole: once its nice shows, it is not taken for one.
  const pid_t pid = start_shell("exec nice -n 10 sh -c 'while :; do :; done'");
  ASSERT_GT(pid, 0);
  const auto stat = "/proc/" + std::to_string(pid) + "/stat";
  const bool came_niced = test::wait_shown(
      [&] {
        const auto run = test::thread_run(stat);
        return run && run->nice > main_nice;
      }, 120s, 120s) == ShowWait::Shown;
  EXPECT_TRUE(came_niced) << "the niced shell never showed its nice";
  if (came_niced) EXPECT_FALSE(test::background_thread_waits_for_a_core(pid)) << "a program niced as a whole counted as a background worker";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// A step's wait for a program that never rests goes on past its bound while the program waits
// for a core (two busy programs on one core: each waits for it half the time), until it has had
// its bound's worth of processor time, not to the bound for a hang; a program at rest ends it
// at once.
TEST(Settle, GoesOnPastItsBoundWhileTheProgramWaitsForACoreUntilItHadItsShare) {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  ASSERT_EQ(::sched_getaffinity(0, sizeof cores, &cores), 0);
  int core = 0;
  while (!CPU_ISSET(core, &cores)) ++core;
  const std::string spin = "exec taskset -c " + std::to_string(core) + " sh -c 'while :; do :; done'";
  const pid_t a = start_shell(spin.c_str()), b = start_shell(spin.c_str());
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // Both on the core before the wait starts.
  EXPECT_TRUE(test::wait_until([&] { return test::core_wait_ns(a) > 0 && test::core_wait_ns(b) > 0; }, 30s));
  const auto tick = std::chrono::nanoseconds(1s) / ::sysconf(_SC_CLK_TCK);
  const auto before = test::processor_ticks(a).value_or(0);
  EXPECT_FALSE(test::settle({a}, 1s, 60s));
  const auto used = (test::processor_ticks(a).value_or(0) - before) * tick;
  EXPECT_GE(used, 1s) << "the wait ended at its bound with the program waiting for a core";
  EXPECT_LT(used, 3s) << "the wait went on after the program had had its bound's worth of processor time";
  for (const pid_t pid : {a, b}) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  const pid_t resting = start_shell("exec sleep 30");
  ASSERT_GT(resting, 0);
  EXPECT_TRUE(test::settle({resting}, 200ms, 30s));
  ::kill(resting, SIGKILL);
  ::waitpid(resting, nullptr, 0);
}

}  // namespace
}  // namespace quoril
