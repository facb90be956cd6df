// Waiting for a started program without fixed pauses: polling for a condition, and waiting
// until the program (and the X server, when known) have handled the input sent so far.
// Plain POSIX and /proc, no X or test-framework headers, so every window harness can use it.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace quoril::test {

// Polls until `ready` holds, at most `deadline` (generous: a loaded machine runs the program,
// the X server and the test slowly; an idle one answers on the first polls).
template <class F>
bool wait_until(F&& ready, std::chrono::milliseconds deadline = std::chrono::seconds(30),
                std::chrono::milliseconds every = std::chrono::milliseconds(25)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(every);
  }
}

// Whether every thread of the process sleeps (waits for events or work) rather than runs or
// waits for a CPU: the main thread alone is not enough, as it sleeps while the renderer's
// threads draw its frame. A process that is gone counts as asleep.
inline bool process_sleeping(pid_t pid) {
  // Threads come and go while this reads: a read of a thread that just ended fails (ESRCH),
  // so plain reads whose failures count as a thread gone, not streams that throw.
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const int fd = ::open((it->path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[512];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (got <= 0) continue;
    const std::string_view all(buf, static_cast<std::size_t>(got));
    const auto close = all.rfind(')');
    if (close == std::string_view::npos || close + 2 >= all.size()) continue;
    const char state = all[close + 2];
    if (state == 'R' || state == 'D') return false;
  }
  return true;
}

// Waits until every one of `pids` (the X server and the program) has slept through several
// polls in a row: the synthetic input sent so far is delivered and handled, and the frames it
// asked for are drawn. Fixed pauses are either too short on a loaded machine or slow on an
// idle one; this is both. False when they never quiet down within the deadline.
inline bool settle(std::initializer_list<pid_t> pids, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
  int quiet = 0;
  return wait_until(
      [&] {
        bool all = true;
        for (const pid_t p : pids) all = all && (p <= 0 || process_sleeping(p));
        quiet = all ? quiet + 1 : 0;
        return quiet >= 6;
      },
      deadline, std::chrono::milliseconds(20));
}

// The X server of $DISPLAY (":N" or ":N.S") from its lock file, -1 when unknown: a server
// started by the harness around the tests (xvfb-run) is then waited for too.
inline pid_t display_server_pid() {
  const char* d = std::getenv("DISPLAY");
  if (!d || d[0] != ':') return -1;
  int n = -1;
  const char* end = d + std::char_traits<char>::length(d);
  if (std::from_chars(d + 1, end, n).ec != std::errc{} || n < 0) return -1;
  std::ifstream lock("/tmp/.X" + std::to_string(n) + "-lock");
  long pid = -1;
  return lock >> pid && pid > 0 ? static_cast<pid_t>(pid) : -1;
}

}  // namespace quoril::test
