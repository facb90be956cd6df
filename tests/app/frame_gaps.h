// The frames a real program presents, counted from outside it (every presented frame reaches
// the X server as drawing on the main window, which the Damage extension reports). A test file
// that includes it times the window's frames and runs alone (see cmake/quoril.cmake); one that
// only sends input while long work is held includes app/held_work.h instead. Include it last,
// after screen_sampler.h: Xlib's macros clash with GoogleTest's names. Needs `run` and
// `eventually` (ui/real_display.h, app/screen_sampler.h) included before it.
#ifndef QUORIL_TESTS_APP_FRAME_GAPS_H
#define QUORIL_TESTS_APP_FRAME_GAPS_H

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include "app/held_work.h"
#if __has_include("xlib_macros_on.h")
#include "xlib_macros_on.h"  // see the end of this file
#endif

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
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

}  // namespace quoril::test

#endif  // QUORIL_TESTS_APP_FRAME_GAPS_H

// Outside the guard: a file compiled in a batch after another that included this header has
// had the X macros undefined (see cmake/quoril.cmake) and gets them back here.
#if __has_include("xlib_macros_on.h")
#include "xlib_macros_on.h"
#endif
