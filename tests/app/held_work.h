// Input sent to a real program while it holds long work, each step waiting for the state it
// brings, and the status bar where that work shows its progress and its Cancel. Waits for
// states only, never for how soon frames come, so a file that needs no more than this runs
// beside other window tests. Include it last, after screen_sampler.h: Xlib's macros clash with
// GoogleTest's names. Needs `run` and `eventually` (ui/real_display.h, app/screen_sampler.h)
// included before it.
#ifndef QUORIL_TESTS_APP_HELD_WORK_H
#define QUORIL_TESTS_APP_HELD_WORK_H

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "ui/frame_reports.h"
#if __has_include("xlib_macros_on.h")
#include "xlib_macros_on.h"  // see the end of this file
#endif

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace quoril::test {

// The status bar, where long work on the document shows its progress; the filled part of a
// progress bar.
inline constexpr std::array<int, 4> kStatusBar{0, 765, 1280, 30};
inline bool progress_yellow(int r, int g, int b) { return std::abs(r - 230) < 24 && std::abs(g - 179) < 24 && b < 40; }

// Points of a progress bar's filled part in the status bar (-1: the window could not be read).
inline int status_bar_progress(Display* d, const std::string& window) {
  return count_window_points(d, window, kStatusBar, progress_yellow);
}

// The status bar's row, its progress bar's width and the way from the bar's right end to the
// middle of the Cancel beside it.
inline constexpr int kStatusRowY = 780;
inline constexpr int kProgressBarWidth = 80, kBarToCancel = 30;

// Clicks the status bar's Cancel, found beside the progress bar (its filled part starts at the
// bar's left end), since the line moves with the length of its text. At once: waiting for the
// program to go quiet would wait for the work itself. False without a progress bar.
inline bool click_status_cancel(const std::string& display_name, Display* d, const std::string& window) {
  XImage* row = XGetImage(d, std::stoul(window), 0, kStatusRowY, 1280, 1, AllPlanes, ZPixmap);
  if (!row) return false;
  int left = -1;
  for (int x = 0; x < 1280 && left < 0; ++x) {
    const unsigned long p = XGetPixel(row, x, 0);
    if (progress_yellow((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF)) left = x;
  }
  XDestroyImage(row);
  if (left < 0) return false;
  run(display_name, "xdotool mousemove --window " + window + " " + std::to_string(left + kProgressBarWidth + kBarToCancel) +
                        " " + std::to_string(kStatusRowY) + " click 1");
  return true;
}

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

#endif  // QUORIL_TESTS_APP_HELD_WORK_H

// Outside the guard: a file compiled in a batch after another that included this header has
// had the X macros undefined (see cmake/quoril.cmake) and gets them back here.
#if __has_include("xlib_macros_on.h")
#include "xlib_macros_on.h"
#endif
