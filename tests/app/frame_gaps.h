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

#include "ui/frame_reports.h"
#if __has_include("xlib_macros_on.h")
#include "xlib_macros_on.h"  // see the end of this file
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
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

// The status bar, where long work on the document shows its progress; the filled part of a
// progress bar.
inline constexpr std::array<int, 4> kStatusBar{0, 765, 1280, 30};
inline bool progress_yellow(int r, int g, int b) { return std::abs(r - 230) < 24 && std::abs(g - 179) < 24 && b < 40; }

// One input sent while long work is held, and what the window shows once it has answered it.
struct HeldStep {
  std::string input;            // xdotool's arguments
  std::function<bool()> shown;  // the input's effect on screen
};

// While long work is held (its progress on screen: `working`), each step's input comes back as
// a frame that shows its effect, the work still running: a window that does the work on its
// own thread, or draws only as the work lands, fails at the first step. Waits for states only:
// how soon the frames come is for the benchmarks.
inline void expect_answered_while_held(const std::string& display_name, const std::string& window,
                                       const std::vector<HeldStep>& steps, const std::function<bool()>& working,
                                       const char* work) {
  ASSERT_TRUE(working()) << "no progress showed while " << work;
  FrameReports drawn(display_name, window);
  for (const HeldStep& step : steps) {
    drawn.take();
    run(display_name, "xdotool " + step.input);
    ASSERT_TRUE(eventually(step.shown)) << step.input << " never showed while " << work;
    EXPECT_GT(drawn.take(), 0) << step.input << " showed without a frame drawn since";
    ASSERT_TRUE(working()) << step.input << " waited for " << work;
  }
}

// The pointer moved over the menu bar's titles in turn, each lighting up under it: the window
// answers the pointer (what a user does first to see whether it froze). A dialog or a running
// resize holds back the view's commands (zoom_steps below), never this.
inline constexpr int kMenuTitlesY = 14;
inline constexpr std::array<int, 4> kMenuTitlesX{96, 136, 176, 214};  // Image, Layer, Select, Filter
inline std::vector<HeldStep> menu_hover_steps(Display* d, const std::string& window) {
  std::vector<HeldStep> steps;
  for (const int x : kMenuTitlesX) {
    const std::array<int, 4> title{x - 14, kMenuTitlesY - 8, 28, 16};
    const auto lit = [d, window, title] {
      return count_window_points(d, window, title, [](int r, int g, int b) {
               return std::abs(r - 46) < 8 && std::abs(g - 48) < 8 && std::abs(b - 54) < 8;
             }) > 40;
    };
    steps.push_back({"mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(kMenuTitlesY),
                     lit});
  }
  return steps;
}

// The fitted view of a square canvas leaves a strip of the canvas area above it, which shows
// the canvas once the view is zoomed in: the status bar's zoom buttons clicked in and out
// twice, each zoom shown there or gone. Clicks, not keys: after a file panel closes, the
// display (which has no window manager) leaves the keyboard with no window. `canvas` tells a
// point of the canvas from the backdrop.
inline constexpr std::array<int, 4> kAboveFittedCanvas{560, 74, 200, 20};
inline constexpr std::array<int, 2> kZoomOutButton{355, 781}, kZoomInButton{591, 781};
inline std::vector<HeldStep> zoom_steps(Display* d, const std::string& window,
                                        const std::function<bool(int, int, int)>& canvas) {
  const auto in = [d, window, canvas] { return count_window_points(d, window, kAboveFittedCanvas, canvas) > 100; };
  const auto out = [d, window, canvas] { return count_window_points(d, window, kAboveFittedCanvas, canvas) == 0; };
  const auto click = [&window](const std::array<int, 2>& at) {
    return "mousemove --window " + window + " " + std::to_string(at[0]) + " " + std::to_string(at[1]) + " click 1";
  };
  return {HeldStep{click(kZoomInButton), in}, HeldStep{click(kZoomOutButton), out},
          HeldStep{click(kZoomInButton), in}, HeldStep{click(kZoomOutButton), out}};
}

}  // namespace quoril::test

#endif  // QUORIL_TESTS_APP_FRAME_GAPS_H

// Outside the guard: a file compiled in a batch after another that included this header has
// had the X macros undefined (see cmake/quoril.cmake) and gets them back here.
#if __has_include("xlib_macros_on.h")
#include "xlib_macros_on.h"
#endif
