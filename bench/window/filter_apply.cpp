// What the real window shows while a whole-canvas command runs, seen from the X server: starts
// the command, waits for its window, runs the preparing steps, then runs the last step (the
// command's key or click, "Return" on a filter's dialog) and reads the canvas area back every
// 40 ms until it has stayed still for 3 s (at most SECONDS of the last step). The settled look
// is the result; each look before it is counted point by point (every other pixel of the
// fitted canvas, the dialog's place left out) as like the result (no channel more than 24 levels
// off), grey (the backdrop or the undrawn field) or other (the old picture, a band of it).
// A click on the "Image" menu title 1.2 s after the command is timed to its menu.
//
// Prints one line: for each of 100, 500, 1000, 2000 and 5000 ms after the command the share of
// points like the result and the share grey (in %, the look read last before that time), then
//   whole_ms  the first look from which every look is at least 95 % like the result
//   click_ms  the click's time to its menu (-1: none within 3 s)
//   settled_ms the last change of the area (the result composited)
// the share of the settled look that is grey (a result never shown whole), and
//   closed_ms  the first look without the dialog (a filter's result landed in the layer; the
//              look right after a command without one)
// Ends the program with SIGTERM.
//
//   filter_apply SECONDS_EACH... (steps as NAME SECONDS COMMAND) -- COMMAND [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../startup/x_frames.h"

using namespace bench_x;

namespace {

// The fitted square canvas (window pixels of the 1280 x 800 window, fresh settings), and the
// place the filter dialogs and their progress take over it (the tallest of the bench's).
constexpr int kAreaX0 = 372, kAreaY0 = 126, kAreaX1 = 948, kAreaY1 = 700;
constexpr int kDialogX0 = 430, kDialogY0 = 228, kDialogX1 = 852, kDialogY1 = 410;
constexpr std::uint32_t kUndrawn = 0x404040, kBackdrop = 0x767679;
constexpr int kLike = 24;

// A band every dialog of the bench covers with its dark body while it is up.
constexpr int kBodyX0 = 500, kBodyY0 = 290, kBodyX1 = 780, kBodyY1 = 360;

bool counted(int x, int y) {
  return (x - kAreaX0) % 2 == 0 && (y - kAreaY0) % 2 == 0 &&
         !(x >= kDialogX0 && x < kDialogX1 && y >= kDialogY0 && y < kDialogY1);
}

struct Look {
  double ms = 0;
  std::vector<std::uint32_t> points;
};

// The counted points, and whether the dialog is still up (most of its band dark).
std::vector<std::uint32_t> read_points(Display* d, Window w, bool& dialog_up) {
  const std::vector<std::uint32_t> area = read_window_area(d, w, kAreaX0, kAreaY0, kAreaX1, kAreaY1);
  std::vector<std::uint32_t> points;
  const int width = kAreaX1 - kAreaX0;
  std::size_t body = 0, dark = 0;
  for (std::size_t i = 0; i < area.size(); ++i) {
    const int x = kAreaX0 + int(i % width), y = kAreaY0 + int(i / width);
    if (counted(x, y)) points.push_back(area[i]);
    if (x >= kBodyX0 && x < kBodyX1 && y >= kBodyY0 && y < kBodyY1) {
      ++body;
      const std::uint32_t p = area[i];
      dark += (p >> 16 & 0xff) < 0x40 && (p >> 8 & 0xff) < 0x40 && (p & 0xff) < 0x40;
    }
  }
  dialog_up = body > 0 && dark * 2 > body;
  return points;
}

bool grey(std::uint32_t p) { return p == kUndrawn || p == kBackdrop; }

struct Shares {
  double like = 0, grey = 0;
};

Shares shares(const std::vector<std::uint32_t>& look, const std::vector<std::uint32_t>& result) {
  if (look.size() != result.size() || look.empty()) return {};
  std::size_t like = 0, greys = 0;
  for (std::size_t i = 0; i < look.size(); ++i) {
    if (channels_apart(look[i], result[i]) <= kLike) ++like;
    else if (grey(look[i])) ++greys;
  }
  return {100.0 * double(like) / double(look.size()), 100.0 * double(greys) / double(look.size())};
}

void drain(WatchedProgram& p) {
  while (XPending(p.d)) {
    XEvent e;
    XNextEvent(p.d, &e);
    if (e.type == p.damage_event + XDamageNotify) XDamageSubtract(p.d, reinterpret_cast<XDamageNotifyEvent*>(&e)->damage, 0, 0);
  }
}

void watch(WatchedProgram& p, double ms) {
  const Clock::time_point until = Clock::now() + std::chrono::microseconds(std::int64_t(ms * 1000));
  for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
    wait_for_events(p.d, ms_between(now, until));
    drain(p);
  }
}

// Clicks the "Image" menu title, waits for its menu and closes it with a second click; the ms
// to the menu (-1: none within 3 s).
double click_menu(WatchedProgram& p) {
  const unsigned long before = menu_region_sum(p.d, p.window);
  XTestFakeMotionEvent(p.d, -1, p.wx + 75, p.wy + 14, CurrentTime);
  XTestFakeButtonEvent(p.d, 1, True, CurrentTime);
  XTestFakeButtonEvent(p.d, 1, False, CurrentTime);
  XFlush(p.d);
  const Clock::time_point at = Clock::now();
  double took = -1;
  while (ms_between(at, Clock::now()) < 3000) {
    if (menu_region_sum(p.d, p.window) != before) {
      took = ms_between(at, Clock::now());
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XTestFakeButtonEvent(p.d, 1, True, CurrentTime);
  XTestFakeButtonEvent(p.d, 1, False, CurrentTime);
  XFlush(p.d);
  const Clock::time_point closing = Clock::now();
  while (took >= 0 && ms_between(closing, Clock::now()) < 1000 && menu_region_sum(p.d, p.window) != before)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The pointer leaves the menu bar, so no title's hover shows in the looks.
  XTestFakeMotionEvent(p.d, -1, p.wx + 1200, p.wy + 600, CurrentTime);
  XFlush(p.d);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  int failed = 0;
  auto program = start_watched_program(argc, argv, "filter_apply [NAME SECONDS COMMAND]... -- COMMAND [ARGS...]", failed);
  if (!program) return failed;
  WatchedProgram& p = *program;
  if (p.steps.empty()) return 2;
  for (std::size_t k = 0; k + 1 < p.steps.size(); ++k) {
    const WindowStep& step = p.steps[k];
    if (std::system(step.command.c_str()) != 0) std::fprintf(stderr, "step %s failed\n", step.name.c_str());
    watch(p, step.seconds * 1000);
  }
  const WindowStep& last = p.steps.back();
  const Clock::time_point at = Clock::now();
  if (std::system(last.command.c_str()) != 0) std::fprintf(stderr, "step %s failed\n", last.name.c_str());
  std::vector<Look> looks;
  double click_ms = -1, last_change = 0, closed_ms = -1;
  bool clicked = false;
  while (ms_between(at, Clock::now()) < last.seconds * 1000) {
    bool dialog_up = false;
    Look look{ms_between(at, Clock::now()), read_points(p.d, p.window, dialog_up)};
    if (looks.empty() || look.points != looks.back().points) last_change = look.ms;
    if (!dialog_up && closed_ms < 0) closed_ms = look.ms;
    looks.push_back(std::move(look));
    // Still for 3 s once the command's dialog (if any) has gone: a result that looks like the
    // picture already shown must still land before the look counts as settled.
    if (looks.back().ms - last_change > 3000 && looks.back().ms > 5000 && closed_ms >= 0) break;
    if (!clicked && looks.back().ms >= 1200) {
      clicked = true;
      click_ms = click_menu(p);
    }
    drain(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  if (looks.empty()) return 1;
  const std::vector<std::uint32_t>& result = looks.back().points;
  std::string line;
  char part[64];
  for (const double wanted : {100.0, 500.0, 1000.0, 2000.0, 5000.0}) {
    const Look* shown = &looks.front();
    for (const Look& look : looks)
      if (look.ms <= wanted) shown = &look;
    const Shares s = shares(shown->points, result);
    std::snprintf(part, sizeof part, "%.0f/%.0f ", s.like, s.grey);
    line += part;
  }
  // FILTER_APPLY_TRACE: every look's time and shares on stderr.
  if (std::getenv("FILTER_APPLY_TRACE"))
    for (const Look& look : looks) {
      const Shares s = shares(look.points, result);
      std::fprintf(stderr, "%.0f:%.0f/%.0f ", look.ms, s.like, s.grey);
    }
  double whole_ms = -1;
  for (std::size_t i = looks.size(); i-- > 0 && shares(looks[i].points, result).like >= 95.0;) whole_ms = looks[i].ms;
  std::size_t greys = 0;
  for (const std::uint32_t q : result) greys += grey(q);
  std::printf("%s%.0f %.0f %.0f %.1f %.0f\n", line.c_str(), whole_ms, click_ms, last_change,
              100.0 * double(greys) / double(result.size()), closed_ms);
  end_child(p.d, p.child);
  return 0;
}
