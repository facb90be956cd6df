// What an edit costs the window's main thread, seen from outside the program: starts the
// command, waits for its window, then runs a list of steps. A step whose name starts with '~'
// only prepares (a click that selects, documents left to settle); any other step is timed:
// its command is run (an xdotool key or click), the window's drawings are watched with the
// Damage extension for the step's seconds, and at each drawing the main thread's time on a
// core so far is read from /proc (schedstat: the thread whose id is the program's). The
// canvas area is read back when the step ends.
//
// Prints one line a timed step: NAME main_ms settled_ms longest_gap_ms frames changed unlike
//   main_ms     the main thread's time on a core from the command to the window's last
//               drawing in the step (the edit and every frame it caused, no idle time after)
//   settled_ms  from the command to that last drawing
//   longest_gap_ms the longest wait between two drawings until then (a frame held back)
//   changed     the share of the canvas area unlike the look before the step (the edit shows)
//   unlike      the share unlike the look before the first timed step (an undo brings it back)
// ("unlike": a channel more than 24 levels apart). The canvas area is the window's
// (1280 x 800, fresh settings) between the tool panels in Vector mode: x 60..960, y 72..752.
// Ends the program with SIGTERM.
//
//   edit_steps [NAME SECONDS COMMAND]... -- COMMAND [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../startup/x_frames.h"

using namespace bench_x;

namespace {

constexpr int kAreaX0 = 60, kAreaY0 = 72, kAreaX1 = 960, kAreaY1 = 752;
constexpr int kUnlike = 24;

using Area = std::vector<std::uint32_t>;

Area read_area(Display* d, Window w) { return read_window_area(d, w, kAreaX0, kAreaY0, kAreaX1, kAreaY1); }

double unlike_share(const Area& a, const Area& b) {
  if (a.size() != b.size() || a.empty()) return -1;
  long unlike = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unlike += channels_apart(a[i], b[i]) > kUnlike;
  }
  return double(unlike) / double(a.size());
}

// The main thread's time on a core so far, in ms (-1 once the program has gone).
double main_thread_ms(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  unsigned long long ns = 0;
  const bool read = std::fscanf(f, "%llu", &ns) == 1;
  std::fclose(f);
  return read ? double(ns) / 1e6 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int failed = 0;
  auto watched = start_watched_program(argc, argv, "edit_steps [NAME SECONDS COMMAND]... -- COMMAND [ARGS...]", failed);
  if (!watched) return failed;
  Display* d = watched->d;
  const pid_t child = watched->child;
  // Each drawing's time and the main thread's time then.
  std::vector<std::pair<Clock::time_point, double>> drawings;
  const auto drain = [&](bool record) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != watched->damage_event + XDamageNotify) continue;
      XDamageSubtract(d, reinterpret_cast<XDamageNotifyEvent*>(&e)->damage, 0, 0);
      if (record) drawings.emplace_back(Clock::now(), main_thread_ms(child));
    }
  };
  Area first;
  for (const WindowStep& step : watched->steps) {
    const bool timed = step.name[0] != '~';
    const Area before = timed ? read_area(d, watched->window) : Area{};
    if (timed && first.empty()) first = before;
    drawings.clear();
    const double cpu0 = main_thread_ms(child);
    const Clock::time_point issued = Clock::now();
    if (!step.command.empty() && std::system(step.command.c_str()) != 0)
      std::fprintf(stderr, "step command failed: %s\n", step.command.c_str());
    while (ms_between(issued, Clock::now()) < step.seconds * 1000) {
      wait_for_events(d, 20);
      drain(timed);
    }
    if (!timed) continue;
    if (cpu0 < 0 || drawings.empty() || drawings.back().second < 0) {
      std::printf("%-24s -1 -1 -1 %zu -1 -1\n", step.name.c_str(), drawings.size());
      continue;
    }
    double longest = ms_between(issued, drawings.front().first);
    for (std::size_t i = 1; i < drawings.size(); ++i)
      longest = std::max(longest, ms_between(drawings[i - 1].first, drawings[i].first));
    const Area after = read_area(d, watched->window);
    std::printf("%-24s %7.1f %7.0f %6.0f %5zu %6.3f %6.3f\n", step.name.c_str(), drawings.back().second - cpu0,
                ms_between(issued, drawings.back().first), longest, drawings.size(), unlike_share(before, after),
                unlike_share(first, after));
    std::fflush(stdout);
  }
  end_child(d, child);
  return 0;
}
