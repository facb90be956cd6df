// How long the real window stops answering during a list of steps, seen from the X server:
// starts the command, waits for its first top-level window to show a picture, and from then
// on steps the pointer between two menu titles every 20 ms, so a window that answers draws
// again and again; the Damage extension reports each drawing. Each step runs a shell command
// (xdotool keys or a drag) and is watched for its seconds; the longest gap between two
// drawings in that time is the longest stretch the main thread was away from its event wait.
// A command starting with '@' moves the pointer itself (a stroke): the sweep pauses while it
// runs and resumes after it. The first step, "open", is the start itself (the files on the
// command line opened and their canvases shown), watched from the first picture.
//
// Prints one line a step: NAME longest_gap_ms frames; ends the program with SIGTERM.
//
//   canvas_frames OPEN_SECONDS [NAME SECONDS COMMAND]... -- COMMAND [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../startup/x_frames.h"

using namespace bench_x;

namespace {

struct Step {
  std::string name;
  double seconds = 0;
  std::string command;  // empty: the start
};

}  // namespace

int main(int argc, char** argv) {
  int sep = 1;
  while (sep < argc && std::strcmp(argv[sep], "--") != 0) ++sep;
  if (sep + 1 >= argc || sep < 2 || (sep - 2) % 3 != 0) {
    std::fprintf(stderr, "usage: canvas_frames OPEN_SECONDS [NAME SECONDS COMMAND]... -- COMMAND [ARGS...]\n");
    return 2;
  }
  std::vector<Step> steps{{"open", std::atof(argv[1]), ""}};
  for (int i = 2; i < sep; i += 3) steps.push_back({argv[i], std::atof(argv[i + 1]), argv[i + 2]});

  int damage_event = 0;
  Display* d = open_watched_display(damage_event);
  if (!d) return 1;
  const Clock::time_point start = Clock::now();
  const pid_t child = start_child(argv + sep + 1);

  Window window = 0;
  int wx = 0, wy = 0;
  bool shown = false;
  std::vector<Clock::time_point> frames;
  std::size_t step = 0;
  Clock::time_point step_start{};
  std::atomic<bool> command_running{false};
  bool command_moves = false;
  std::thread command_thread;
  int sweep = 0;
  Clock::time_point next_move{};
  auto finish_step = [&] {
    double longest = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) longest = std::max(longest, ms_between(frames[i - 1], frames[i]));
    // A step whose last frame came long before its end was not drawing when it ended.
    if (!frames.empty()) longest = std::max(longest, ms_between(frames.back(), Clock::now()));
    std::printf("%-28s %7.0f %6zu\n", steps[step].name.c_str(), longest, frames.size());
    std::fflush(stdout);
    frames.clear();
  };
  auto begin_step = [&] {
    step_start = Clock::now();
    frames.clear();
    if (steps[step].command.empty()) return;
    std::string cmd = steps[step].command;
    command_moves = cmd[0] == '@';
    if (command_moves) cmd.erase(0, 1);
    if (command_thread.joinable()) command_thread.join();
    command_running = true;
    command_thread = std::thread([cmd, &command_running] {
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "step command failed: %s\n", cmd.c_str());
      command_running = false;
    });
  };
  // A window mapped before the watch saw it is found among the root's children.
  auto find_window = [&] {
    Window root_return, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count && !window; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width >= 400 &&
          !a.override_redirect) {
        window = children[i];
        wx = a.x;
        wy = a.y;
        XDamageCreate(d, window, XDamageReportNonEmpty);
        setenv("WIN", std::to_string(window).c_str(), 1);
      }
    }
    if (children) XFree(children);
  };
  Clock::time_point next_search = start;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (!window && now >= next_search) {
      find_window();
      next_search = now + std::chrono::milliseconds(500);
    }
    if (window && !shown && now >= next_search && holds_a_picture(d, window)) {
      shown = true;
      std::printf("%-28s %7.0f\n", "first picture", ms_between(start, now));
      begin_step();
      next_move = now;
    }
    if (window && !shown && now >= next_search) next_search = now + std::chrono::milliseconds(200);
    if (!shown && ms_between(start, now) > 120000) { std::fprintf(stderr, "no picture in 120 s\n"); break; }
    if (shown && ms_between(step_start, now) > steps[step].seconds * 1000 && !command_running) {
      finish_step();
      if (++step == steps.size()) break;
      begin_step();
    }
    const bool sweeping = shown && !(command_moves && command_running);
    if (sweeping && now >= next_move) {
      hover_next_menu_title(d, wx, wy, sweep);
      next_move = now + std::chrono::milliseconds(20);
    }
    wait_for_events(d, sweeping ? std::max(0.0, ms_between(Clock::now(), next_move)) : 10);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (take_main_window(d, e, window, wx, wy)) {
        // The steps' commands place the pointer in the window: $WIN names it.
        setenv("WIN", std::to_string(window).c_str(), 1);
      } else if (e.type == damage_event + XDamageNotify) {
        const auto* n = reinterpret_cast<XDamageNotifyEvent*>(&e);
        XDamageSubtract(d, n->damage, 0, 0);
        const Clock::time_point t = Clock::now();
        if (!shown && holds_a_picture(d, window)) {
          shown = true;
          std::printf("%-28s %7.0f\n", "first picture", ms_between(start, t));
          begin_step();
          next_move = t;
        }
        if (shown) frames.push_back(t);
      }
    }
  }
  if (command_thread.joinable()) command_thread.join();
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  XCloseDisplay(d);
  return shown ? 0 : 1;
}
