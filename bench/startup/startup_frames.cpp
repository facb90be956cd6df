// How soon a started program shows its window, seen from the X server: starts the command,
// waits for its first top-level window to be mapped, and watches it with the Damage extension.
// The first frame is the first drawing after which the window holds anything but black (a GL
// window is black until its first frame is presented). Then, for SECONDS after that frame,
// the pointer steps between two menu titles every 20 ms, so a window that answers draws again
// and again, and the longest gap between drawings is the longest stretch the window did not
// answer. Prints one line: exec_to_map_ms, exec_to_first_frame_ms, longest_gap_ms, frames;
// the program is then left running until the caller's screenshot is taken (the line
// "settled" on stdout), and ended with SIGTERM when stdin closes.
//
//   startup_frames SECONDS -- COMMAND [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "x_frames.h"

using namespace bench_x;

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: startup_frames SECONDS -- COMMAND [ARGS...]\n");
    return 2;
  }
  const double watch_ms = std::atof(argv[1]) * 1000;
  Display* d = XOpenDisplay(nullptr);
  if (!d) { std::fprintf(stderr, "no display\n"); return 1; }
  int damage_event = 0, damage_error = 0, xtest_event = 0, xtest_error = 0, major = 0, minor = 0;
  if (!XDamageQueryExtension(d, &damage_event, &damage_error) ||
      !XTestQueryExtension(d, &xtest_event, &xtest_error, &major, &minor)) {
    std::fprintf(stderr, "the display lacks Damage or XTest\n");
    return 1;
  }
  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);

  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[3], argv + 3);
    std::perror("exec");
    _exit(127);
  }

  Window window = 0;
  Clock::time_point mapped{}, first{};
  bool shown = false;
  std::vector<Clock::time_point> frames;
  int wx = 0, wy = 0;
  int step = 0;
  Clock::time_point next_move{};
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (!window && ms_between(start, now) > 60000) { std::fprintf(stderr, "no window in 60 s\n"); break; }
    if (shown && ms_between(first, now) > watch_ms) break;
    if (shown && now >= next_move) {
      hover_next_menu_title(d, wx, wy, step);
      next_move = now + std::chrono::milliseconds(20);
    }
    wait_for_events(d, shown ? std::max(0.0, ms_between(Clock::now(), next_move)) : 50);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (take_main_window(d, e, window, wx, wy)) {
        mapped = Clock::now();
      } else if (e.type == damage_event + XDamageNotify) {
        const auto* n = reinterpret_cast<XDamageNotifyEvent*>(&e);
        XDamageSubtract(d, n->damage, 0, 0);
        const Clock::time_point t = Clock::now();
        if (!shown && holds_a_picture(d, window)) {
          shown = true;
          first = t;
          next_move = t;
        }
        if (shown) frames.push_back(t);
      }
    }
  }
  double longest = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) longest = std::max(longest, ms_between(frames[i - 1], frames[i]));
  std::printf("%.0f %.0f %.0f %zu\n", window ? ms_between(start, mapped) : -1.0, shown ? ms_between(start, first) : -1.0,
              longest, frames.size());
  // The pointer off the window, so the caller's screenshot shows the settled window.
  XTestFakeMotionEvent(d, -1, 1590, 990, CurrentTime);
  XFlush(d);
  usleep(500000);
  std::printf("settled\n");
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {}
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  XCloseDisplay(d);
  return shown ? 0 : 1;
}
