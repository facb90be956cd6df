// The frames a real program presents, counted from outside it: every presented frame reaches
// the X server as drawing on the main window, which the Damage extension reports, so the gaps
// between reports are the gaps between frames. Include it last, after screen_sampler.h: Xlib's
// macros clash with GoogleTest's names. Needs `run` (ui/real_display.h) included before it.
#ifndef QUORIL_TESTS_APP_FRAME_GAPS_H
#define QUORIL_TESTS_APP_FRAME_GAPS_H

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#if __has_include("xlib_macros_on.h")
#include "xlib_macros_on.h"  // see the end of this file
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace quoril::test {

// The times at which the window was drawn, for `span` and then on until `done` (when given)
// is set; `seen` (when given) follows how many there are so far.
inline std::vector<std::chrono::steady_clock::time_point> damage_times(Display* d, Window w,
                                                                        std::chrono::milliseconds span,
                                                                        const std::atomic<bool>* done = nullptr,
                                                                        std::atomic<std::size_t>* seen = nullptr) {
  using Clock = std::chrono::steady_clock;
  int event_base = 0, error_base = 0;
  std::vector<Clock::time_point> times;
  if (!XDamageQueryExtension(d, &event_base, &error_base)) return times;
  const Damage damage = XDamageCreate(d, w, XDamageReportNonEmpty);
  const auto end = Clock::now() + span;
  while (Clock::now() < end || (done && !done->load())) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == event_base + XDamageNotify) {
        times.push_back(Clock::now());
        if (seen) *seen = times.size();
        XDamageSubtract(d, damage, 0, 0);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The damage object may be gone with a window the program replaced; that is no failure here.
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XDamageDestroy(d, damage);
  XSync(d, False);
  XSetErrorHandler(previous);
  return times;
}

// The frames drawn while the pointer sweeps along the menu bar, for `span` at least: each title
// lights up under it in turn, so a window that answers draws again and again. The count goes on
// until the sweep has ended: on a loaded machine xdotool may start its moves late, and frames
// counted for a fixed span would then miss the moves meant to make them. With `at_least`, the
// sweep goes on over the bar again and again until that many frames came (for a minute at
// most): a loaded machine that draws a frame in a few tenths of a second draws fewer in one
// sweep. The sweeps are one xdotool command, ended once enough frames came: a new xdotool for
// each would rest the pointer while it starts, which a loaded machine makes long enough to
// count as a stall of the window's.
inline std::vector<std::chrono::steady_clock::time_point> frames_while_pointer_sweeps(
    const std::string& display_name, Display* d, const std::string& window, std::chrono::milliseconds span,
    std::size_t at_least = 0) {
  using Clock = std::chrono::steady_clock;
  std::string sweep;
  for (int i = 0; i < 30; ++i)
    sweep += " mousemove --window " + window + " " + std::to_string(20 + 10 * i) + " 14 sleep 0.04";
  std::atomic<bool> swept{false};
  std::atomic<std::size_t> seen{0};
  std::thread mover([&] {
    if (at_least == 0) {
      run(display_name, "xdotool" + sweep);
      swept = true;
      return;
    }
    // Sweeps for most of a minute even on an idle machine, which draws enough frames in the first.
    std::string moves = "DISPLAY=" + display_name + " exec xdotool";
    for (int i = 0; i < 40; ++i) moves += sweep;
    moves += " 2>/dev/null";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", moves.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto give_up = Clock::now() + std::chrono::minutes(1);
    bool exited = pid < 0;
    while (!exited && seen < at_least && Clock::now() < give_up) {
      exited = ::waitpid(pid, nullptr, WNOHANG) == pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exited) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    swept = true;
  });
  auto frames = damage_times(d, Window(std::stoul(window)), span, &swept, &seen);
  mover.join();
  return frames;
}

// The median gap between the frames in `frames` (none: 0).
inline long long median_gap(const std::vector<std::chrono::steady_clock::time_point>& frames) {
  std::vector<long long> gaps;
  for (std::size_t i = 1; i < frames.size(); ++i)
    gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(frames[i] - frames[i - 1]).count());
  if (gaps.empty()) return 0;
  std::sort(gaps.begin(), gaps.end());
  return gaps[gaps.size() / 2];
}

// The typical gap between frames while the pointer sweeps the menu bar and no long work runs:
// how fast this machine, loaded as it is at the moment, draws the window at all. Measured in
// the same test as the work, it is the baseline the work's frames are held to.
inline long long quiet_frame_gap(const std::string& display_name, Display* d, const std::string& window) {
  return median_gap(frames_while_pointer_sweeps(display_name, d, window, std::chrono::milliseconds(1000)));
}

// The frames keep arriving while `work` runs. A window that does the work on its own thread
// stops drawing for most of the work's length (seconds), or between its pieces; one that hands
// it to a worker goes on drawing, if more slowly while the worker shares a small machine's cores
// with it. So the typical frame (the median) is held to a quarter second or three times the
// quiet gap measured beside it, whichever is more, and the longest to a second or ten quiet
// gaps: on a loaded two-core machine the software renderer alone takes about a tenth of a second
// a frame while a worker runs, and a bound as tight as that would measure the machine, not the
// program (how fast frames come is for the benchmarks).
inline void expect_steady_frames(const std::vector<std::chrono::steady_clock::time_point>& frames,
                                 std::size_t at_least, const char* work, long long quiet_gap) {
  ASSERT_GE(frames.size(), at_least) << "the window stopped drawing while " << work;
  std::vector<long long> gaps;
  for (std::size_t i = 1; i < frames.size(); ++i)
    gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(frames[i] - frames[i - 1]).count());
  std::sort(gaps.begin(), gaps.end());
  const long long median = gaps[gaps.size() / 2], typical = gaps[gaps.size() * 19 / 20], longest = gaps.back();
  const long long median_bound = std::max(250LL, 3 * quiet_gap), longest_bound = std::max(1000LL, 10 * quiet_gap);
  EXPECT_LE(median, median_bound) << frames.size() << " frames while " << work << " (quiet gap " << quiet_gap << " ms)";
  EXPECT_LE(longest, longest_bound) << frames.size() << " frames while " << work << " (quiet gap " << quiet_gap
                                    << " ms)";
  std::printf("%zu frames while %s, median gap %lld ms, 95th percentile %lld ms, longest %lld ms; quiet gap %lld ms\n",
              frames.size(), work, median, typical, longest, quiet_gap);
}

}  // namespace quoril::test

#endif  // QUORIL_TESTS_APP_FRAME_GAPS_H

// Outside the guard: a file compiled in a batch after another that included this header has
// had the X macros undefined (see cmake/quoril.cmake) and gets them back here.
#if __has_include("xlib_macros_on.h")
#include "xlib_macros_on.h"
#endif
