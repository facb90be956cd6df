// How soon a drag's first moved frame comes in the real window, seen from the X server:
// starts the command, waits for its window, runs the steps (NAME SECONDS COMMAND: the shell
// command, $WIN naming the window, then that long watched), presses the left button at X, Y
// (window points), and after 300 ms moves the pointer once by DX, DY. Two 9x9 areas are read
// at every frame the window presents: NX, NY, where the moved object arrives (outside where it
// was), and OX, OY, where it was (outside where it goes). Prints the milliseconds from the
// move to the first frame that shows the object arrived (most of the first area changed), to
// the first that shows its old place left, and, after the button is let go 1 s after both
// (or 20 s after the move), from the release to the last frame of the canvas area before it
// stayed still for 2 s. Last, how many pixels of the canvas area the view showed stale then:
// those that differ once it is composited again (zoomed in and fitted back). Ends the program
// with SIGTERM. A row that never showed the move prints -1 for it.
//
//   LIFT_AT=X,Y,DX,DY,NX,NY,OX,OY lift_frame [NAME SECONDS COMMAND]... -- COMMAND [ARGS...]
#include "../startup/x_frames.h"

using namespace bench_x;

namespace {

constexpr int kHalf = 4;

std::vector<std::uint32_t> area_at(const WatchedProgram& p, int x, int y) {
  return read_window_area(p.d, p.window, x - kHalf, y - kHalf, x + kHalf + 1, y + kHalf + 1);
}

// Most of the area's pixels differ from how it was by more than a rounding.
bool changed(const std::vector<std::uint32_t>& was, const std::vector<std::uint32_t>& now) {
  if (was.size() != now.size() || was.empty()) return false;
  std::size_t apart = 0;
  for (std::size_t i = 0; i < was.size(); ++i) apart += channels_apart(was[i], now[i]) > 24;
  return apart * 2 > was.size();
}

// Takes the pending events; true when the window presented a frame.
bool take_frames(WatchedProgram& p) {
  bool frame = false;
  while (XPending(p.d)) {
    XEvent e;
    XNextEvent(p.d, &e);
    if (e.type != p.damage_event + XDamageNotify) continue;
    XDamageSubtract(p.d, reinterpret_cast<XDamageNotifyEvent*>(&e)->damage, 0, 0);
    frame = true;
  }
  return frame;
}

void watch(WatchedProgram& p, double ms) {
  const Clock::time_point until = Clock::now() + std::chrono::microseconds(std::int64_t(ms * 1000));
  for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
    wait_for_events(p.d, ms_between(now, until));
    (void)take_frames(p);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int at[8] = {};
  const char* where = std::getenv("LIFT_AT");
  if (!where || std::sscanf(where, "%d,%d,%d,%d,%d,%d,%d,%d", &at[0], &at[1], &at[2], &at[3], &at[4], &at[5], &at[6],
                            &at[7]) != 8) {
    std::fprintf(stderr, "LIFT_AT=X,Y,DX,DY,NX,NY,OX,OY is needed\n");
    return 2;
  }
  int failed = 0;
  auto program = start_watched_program(argc, argv, "lift_frame [NAME SECONDS COMMAND]... -- COMMAND [ARGS...]", failed);
  if (!program) return failed;
  WatchedProgram& p = *program;
  watch(p, 3000);
  for (const WindowStep& step : p.steps) {
    if (std::system(step.command.c_str()) != 0) std::fprintf(stderr, "step %s failed\n", step.name.c_str());
    watch(p, step.seconds * 1000);
  }
  const int x0 = p.wx + at[0], y0 = p.wy + at[1];
  XTestFakeMotionEvent(p.d, -1, x0, y0, CurrentTime);
  XTestFakeButtonEvent(p.d, 1, True, CurrentTime);
  XFlush(p.d);
  watch(p, 300);
  const std::vector<std::uint32_t> arrived_was = area_at(p, at[4], at[5]), left_was = area_at(p, at[6], at[7]);
  const Clock::time_point moved = Clock::now();
  XTestFakeMotionEvent(p.d, -1, x0 + at[2], y0 + at[3], CurrentTime);
  XFlush(p.d);
  double arrived = -1, left = -1;
  std::optional<Clock::time_point> both;
  // Read after every frame, and every 20 ms besides (a frame's report can come before its pixels).
  for (Clock::time_point now = Clock::now(); ms_between(moved, now) < 20000; now = Clock::now()) {
    if (both && ms_between(*both, now) > 1000) break;
    wait_for_events(p.d, 20);
    (void)take_frames(p);
    const double ms = ms_between(moved, Clock::now());
    if (arrived < 0 && changed(arrived_was, area_at(p, at[4], at[5]))) arrived = ms;
    if (left < 0 && changed(left_was, area_at(p, at[6], at[7]))) left = ms;
    if (arrived >= 0 && left >= 0 && !both) both = Clock::now();
  }
  const Clock::time_point released = Clock::now();
  XTestFakeButtonEvent(p.d, 1, False, CurrentTime);
  XFlush(p.d);
  // The canvas area (window points 60-960, 72-752) read until it stays still for 2 s.
  Clock::time_point last_change = released;
  std::vector<std::uint32_t> shown = read_window_area(p.d, p.window, 60, 72, 960, 752);
  while (ms_between(last_change, Clock::now()) < 2000 && ms_between(released, Clock::now()) < 60000) {
    wait_for_events(p.d, 50);
    if (!take_frames(p)) continue;
    std::vector<std::uint32_t> now = read_window_area(p.d, p.window, 60, 72, 960, 752);
    if (now != shown) {
      shown = std::move(now);
      last_change = Clock::now();
    }
  }
  const auto click = [&](int x, int y) {
    XTestFakeMotionEvent(p.d, -1, p.wx + x, p.wy + y, CurrentTime);
    XTestFakeButtonEvent(p.d, 1, True, CurrentTime);
    XTestFakeButtonEvent(p.d, 1, False, CurrentTime);
    XFlush(p.d);
  };
  click(439, 780);  // the zoom bar's zoom in
  watch(p, 2000);
  click(474, 780);  // and Fit
  watch(p, 3000);
  const std::vector<std::uint32_t> again = read_window_area(p.d, p.window, 60, 72, 960, 752);
  std::size_t stale = again.size() == shown.size() ? 0 : again.size();
  for (std::size_t i = 0; i < again.size() && i < shown.size(); ++i) stale += channels_apart(again[i], shown[i]) > 24;
  std::printf("%.0f %.0f %.0f %zu\n", arrived, left, ms_between(released, last_change), stale);
  end_child(p.d, p.child);
  return 0;
}
