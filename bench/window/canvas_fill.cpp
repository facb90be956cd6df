// How soon a canvas newly shown is whole in the real window, seen from the X server: starts the
// command, waits for its window, then runs a list of steps. A step whose name starts with '~'
// only prepares (a dialog filled in, documents left to settle); any other step shows a canvas:
// from its command (or, for a step with no command, from the moment the canvas area first shows
// the document) the canvas area is read back every 50 ms, and the share of the canvas still
// undrawn (the exact grey the view shows where the composite holds no picture yet, or the
// pattern of a picture's rows still to be decoded) is taken at
// 0.5, 2 and 5 s, with the time from which it holds none. One second in, a click on the "Image" menu
// title is timed to the menu's picture (then closed by a second click). For an edit: the band,
// the largest share of the canvas any look showed still unlike the step's last look while as
// much had changed from its first (an edit half applied; "unlike": more than a coarse picture
// differs from the sharp one), when the canvas first looked like its last look all over (the
// edited picture, coarse or sharp) and when it last changed (whole and sharp; the menu's close
// one second in is a change too). CANVAS_FILL_TRACE set: every look's shares on stderr.
//
// The canvas area is the window's (1280 x 800, fresh settings) between the tool panels: window
// pixels x 360..958, y 72..752. Pixels of the area's backdrop there are outside the canvas.
//
// Prints one line a step: NAME shown_ms grey@0.5s grey@2s grey@5s whole_ms click_ms band
// edited_ms settled_ms cpu_ms (-1: never within the step's seconds; shown_ms, the wait for the canvas's first
// look, only for a step with no command; cpu_ms, the processor time the program spent over the
// step, all its threads, the software renderer's included: what it left the user's other work);
// ends the program with SIGTERM.
//
//   canvas_fill [NAME SECONDS COMMAND]... -- COMMAND [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../startup/x_frames.h"

using namespace bench_x;

namespace {

constexpr int kAreaX0 = 360, kAreaY0 = 72, kAreaX1 = 958, kAreaY1 = 752;
constexpr unsigned long kUndrawn = 0x404040, kBackdrop = 0x767679;
// The most a channel of the coarse first look may differ from the sharp picture there.
constexpr int kUnlike = 24;

// The canvas area's pixels (0xRRGGBB), row by row.
using Area = std::vector<std::uint32_t>;

Area read_area(Display* d, Window w) { return read_window_area(d, w, kAreaX0, kAreaY0, kAreaX1, kAreaY1); }

// The share of the canvas still undrawn; none while the area shows no canvas at all.
std::optional<double> undrawn_share(const Area& area) {
  long canvas = 0, undrawn = 0;
  for (const std::uint32_t p : area) {
    if (p == kBackdrop) continue;
    ++canvas;
    // A picture still decoding shows its rows to come as a pattern: not yet the picture either.
    undrawn += p == kUndrawn || loading_pattern(p);
  }
  // The empty window's note ("No project open") is a few hundred pixels of text.
  if (area.empty() || canvas < long(area.size()) / 50) return std::nullopt;
  return double(undrawn) / double(canvas);
}

// The share of the canvas in `shown` unlike the step's last look `end` by more than a coarse
// picture differs from the sharp one (an edit not yet shown there, or no picture at all).
double unlike_share(const Area& shown, const Area& end) {
  if (shown.size() != end.size() || shown.empty()) return -1;
  long canvas = 0, unlike = 0;
  for (std::size_t i = 0; i < end.size(); ++i) {
    if (end[i] == kBackdrop) continue;
    ++canvas;
    unlike += channels_apart(shown[i], end[i]) > kUnlike;
  }
  return canvas ? double(unlike) / double(canvas) : -1;
}

// The processor time the process has used so far, all its threads (ms; -1 when unreadable).
double cpu_ms_of(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/%d/stat", int(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  char line[4096];
  const bool read = std::fgets(line, sizeof(line), f) != nullptr;
  std::fclose(f);
  // The command name may hold spaces: the fields after it start past its closing parenthesis.
  const char* at = read ? std::strrchr(line, ')') : nullptr;
  unsigned long utime = 0, stime = 0;
  if (!at || std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return -1;
  return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

void run_command(const std::string& cmd) {
  if (cmd.empty()) return;
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "step command failed: %s\n", cmd.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int failed = 0;
  auto watched = start_watched_program(argc, argv, "canvas_fill [NAME SECONDS COMMAND]... -- COMMAND [ARGS...]", failed);
  if (!watched) return failed;
  Display* d = watched->d;
  const pid_t child = watched->child;
  const int damage_event = watched->damage_event;
  const Window window = watched->window;
  const int wx = watched->wx, wy = watched->wy;
  const auto drain = [&] {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == damage_event + XDamageNotify) XDamageSubtract(d, reinterpret_cast<XDamageNotifyEvent*>(&e)->damage, 0, 0);
    }
  };

  for (const WindowStep& step : watched->steps) {
    const Clock::time_point issued = Clock::now();
    if (step.name[0] == '~') {
      run_command(step.command);
      while (ms_between(issued, Clock::now()) < step.seconds * 1000) {
        wait_for_events(d, 50);
        drain();
      }
      continue;
    }
    const double cpu_before = cpu_ms_of(child);
    std::thread command([&] { run_command(step.command); });
    // A step with no command times from the canvas's first appearance.
    std::optional<Clock::time_point> t0;
    if (!step.command.empty()) t0 = issued;
    double shown_ms = -1, whole_ms = -1, click_ms = -1;
    double at[3] = {-1, -1, -1};
    // Every look (each sixteenth pixel), and when the canvas last changed (its menu closed, the
    // edit's tiles still coming in sharp).
    std::vector<std::pair<double, Area>> looks;
    Area last_area;
    double changed_ms = -1;
    std::optional<double> last_undrawn;
    const double marks[3] = {500, 2000, 5000};
    bool clicked = false, menu_open = false;
    unsigned long before_click = 0;
    Clock::time_point click_at{};
    while (ms_between(issued, Clock::now()) < step.seconds * 1000) {
      const Clock::time_point now = Clock::now();
      Area area = read_area(d, window);
      const auto share = undrawn_share(area);
      if (share && shown_ms < 0) {
        shown_ms = ms_between(t0 ? *t0 : now, now);
        if (!t0) t0 = now;
      }
            {
        Area sparse;
        for (std::size_t i = 0; i < area.size(); i += 16) sparse.push_back(area[i]);
        looks.emplace_back(ms_between(issued, now), std::move(sparse));
      }
      if (t0) {
        const double since = ms_between(*t0, now);
        const double undrawn = share ? *share : 1.0;
        for (int k = 0; k < 3; ++k)
          if (at[k] < 0 && since >= marks[k]) at[k] = undrawn;
        if (area != last_area) changed_ms = since;
        // Whole from the first sample after the last one that held any undrawn part (a tab
        // switched to may show the tab before for a moment, with nothing undrawn).
        if (!share || *share >= 0.001) last_undrawn = since;
        if (!clicked && since >= 1000) {
          before_click = menu_region_sum(d, window);
          XTestFakeMotionEvent(d, -1, wx + 75, wy + 14, CurrentTime);
          XTestFakeButtonEvent(d, 1, True, CurrentTime);
          XTestFakeButtonEvent(d, 1, False, CurrentTime);
          XFlush(d);
          click_at = Clock::now();
          clicked = true;
        }
        if (clicked && !menu_open) {
          // The menu's picture: polled every 5 ms for the first 2 s after the click.
          while (ms_between(click_at, Clock::now()) < 2000) {
            if (menu_region_sum(d, window) != before_click) {
              click_ms = ms_between(click_at, Clock::now());
              break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          // Closed by a second click on its title: Escape would also give up a canvas still
          // being prepared, closing the document the step watches.
          menu_open = true;
          XTestFakeButtonEvent(d, 1, True, CurrentTime);
          XTestFakeButtonEvent(d, 1, False, CurrentTime);
          XFlush(d);
        }
      }
      last_area = std::move(area);
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    command.join();
    if (t0) whole_ms = last_undrawn ? *last_undrawn + 50 : 0;
    if (last_undrawn && ms_between(*t0, Clock::now()) - *last_undrawn < 100) whole_ms = -1;  // undrawn to the end
    // A band: a look with part of the canvas changed from the first look and part still unlike
    // the last (the larger of the two shares' smaller, over the looks). Edited: the first look
    // like the last one all over (a coarse picture of it included).
    double band = 0, edited_ms = -1;
    if (!looks.empty()) {
      const Area& first = looks.front().second;
      const Area& end = looks.back().second;
      const Area* previous = nullptr;
      for (const auto& [ms, look] : looks) {
        const double from_first = unlike_share(look, first), to_end = unlike_share(look, end);
        // Any change at all from the look before (the settled time counts those): the share of
        // sampled pixels that differ and by how much at most.
        long moved = 0;
        int most = 0;
        if (previous && previous->size() == look.size())
          for (std::size_t i = 0; i < look.size(); ++i)
            if (look[i] != (*previous)[i]) {
              ++moved;
              most = std::max(most, channels_apart(look[i], (*previous)[i]));
            }
        previous = &look;
        band = std::max(band, std::min(from_first, to_end));
        if (edited_ms < 0 && to_end >= 0 && to_end < 0.01) edited_ms = ms;
        if (std::getenv("CANVAS_FILL_TRACE")) {
          const auto share = undrawn_share(look);
          std::fprintf(stderr, "%s %.0f undrawn %.3f changed %.3f unlike-end %.3f moved %.5f by %d\n", step.name.c_str(),
                       ms, share ? *share : -1.0, from_first, to_end,
                       look.empty() ? 0.0 : double(moved) / double(look.size()), most);
        }
      }
    }
    const double cpu_after = cpu_ms_of(child);
    std::printf("%-28s %7.0f %6.3f %6.3f %6.3f %7.0f %6.0f %6.3f %7.0f %7.0f %7.0f\n", step.name.c_str(), shown_ms, at[0],
                at[1], at[2], whole_ms, click_ms, band, edited_ms, changed_ms < 0 ? -1.0 : changed_ms + 50,
                cpu_before < 0 || cpu_after < 0 ? -1.0 : cpu_after - cpu_before);
    std::fflush(stdout);
  }
  end_child(d, child);
  return 0;
}
