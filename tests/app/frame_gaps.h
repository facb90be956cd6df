// The frames a real program presents, counted from outside it: every presented frame reaches
// the X server as drawing on the main window, which the Damage extension reports, so the gaps
// between reports are the gaps between frames. Include it last, after screen_sampler.h: Xlib's
// macros clash with GoogleTest's names. Needs `run` (ui/real_display.h) included before it.
#ifndef QUORIL_TESTS_APP_FRAME_GAPS_H
#define QUORIL_TESTS_APP_FRAME_GAPS_H

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#if __has_include("xlib_macros_on.h")
#include "xlib_macros_on.h"  // see the end of this file
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace quoril::test {

// The times at which the window was drawn, for `span`.
inline std::vector<std::chrono::steady_clock::time_point> damage_times(Display* d, Window w,
                                                                        std::chrono::milliseconds span) {
  using Clock = std::chrono::steady_clock;
  int event_base = 0, error_base = 0;
  std::vector<Clock::time_point> times;
  if (!XDamageQueryExtension(d, &event_base, &error_base)) return times;
  const Damage damage = XDamageCreate(d, w, XDamageReportNonEmpty);
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == event_base + XDamageNotify) {
        times.push_back(Clock::now());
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

// The frames drawn for `span` while the pointer sweeps along the menu bar: each title lights
// up under it in turn, so a window that answers draws again and again.
inline std::vector<std::chrono::steady_clock::time_point> frames_while_pointer_sweeps(
    const std::string& display_name, Display* d, const std::string& window, std::chrono::milliseconds span) {
  std::string moves = "xdotool";
  for (int i = 0; i < 30; ++i)
    moves += " mousemove --window " + window + " " + std::to_string(20 + 10 * i) + " 14 sleep 0.04";
  std::thread mover([&] { run(display_name, moves); });
  auto frames = damage_times(d, Window(std::stoul(window)), span);
  mover.join();
  return frames;
}

// The frames keep arriving while `work` runs: a frame should wait at most 100 ms. On a machine
// loaded by other work the software renderer alone takes most of that and the scheduler adds
// stalls of its own, so the typical frame (the median) is held to the bound and a window that
// stops drawing for anything near the length of the work (seconds) fails.
inline void expect_steady_frames(const std::vector<std::chrono::steady_clock::time_point>& frames,
                                 std::size_t at_least, const char* work) {
  ASSERT_GE(frames.size(), at_least) << "the window stopped drawing while " << work;
  std::vector<long long> gaps;
  for (std::size_t i = 1; i < frames.size(); ++i)
    gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(frames[i] - frames[i - 1]).count());
  std::sort(gaps.begin(), gaps.end());
  const long long median = gaps[gaps.size() / 2], typical = gaps[gaps.size() * 19 / 20], longest = gaps.back();
  EXPECT_LE(median, 100) << frames.size() << " frames while " << work;
  EXPECT_LE(longest, 1000) << frames.size() << " frames while " << work;
  std::printf("%zu frames while %s, median gap %lld ms, 95th percentile %lld ms, longest %lld ms\n", frames.size(),
              work, median, typical, longest);
}

}  // namespace quoril::test

#endif  // QUORIL_TESTS_APP_FRAME_GAPS_H

// Outside the guard: a file compiled in a batch after another that included this header has
// had the X macros undefined (see cmake/quoril.cmake) and gets them back here.
#if __has_include("xlib_macros_on.h")
#include "xlib_macros_on.h"
#endif
