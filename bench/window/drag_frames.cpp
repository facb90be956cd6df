// Frames a second of a drag in the real window, seen from the X server: starts the command,
// waits for its first top-level window to show a picture, runs the set-up steps (shell
// commands, $WIN naming the window) one after another with a pause after each, then presses
// the left button at X, Y (window points), moves the pointer STEPS times, MS milliseconds
// apart, back and forth within 150 points right and 75 down of the press (one point a step),
// and lets go. Each report of the Damage extension during the moves is a frame the window
// presented. Prints: frames, the moves' seconds, frames a second, the longest gap between two
// frames (ms); ends the program with SIGTERM. DRAG_FRAMES_LOG=FILE appends each frame's time
// (ms) and damaged rectangle to FILE; with DRAG_FRAMES_PROBE=PX,PY also the red, green and blue
// of the window's pixel at PX, PY (window points) as the frame showed it.
//
//   drag_frames X Y STEPS MS [PAUSE_SECONDS SETUP_COMMAND]... -- COMMAND [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../startup/x_frames.h"

using namespace bench_x;

namespace {

// Takes every pending event; the damage reports' times go to `frames`.
void drain(Display* d, int damage_event, Window& window, int& wx, int& wy, std::vector<Clock::time_point>* frames) {
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
    if (take_main_window(d, e, window, wx, wy)) continue;
    if (e.type != damage_event + XDamageNotify) continue;
    XDamageSubtract(d, reinterpret_cast<XDamageNotifyEvent*>(&e)->damage, 0, 0);
    const Clock::time_point t = Clock::now();
    if (frames) {
      if (const char* log = std::getenv("DRAG_FRAMES_LOG")) {
        const auto* n = reinterpret_cast<XDamageNotifyEvent*>(&e);
        if (FILE* f = std::fopen(log, "a")) {
          std::fprintf(f, "%.3f %d %d %d %d", ms_between(Clock::time_point{}, t), n->area.x, n->area.y, n->area.width,
                       n->area.height);
          int px = 0, py = 0;
          const char* probe = std::getenv("DRAG_FRAMES_PROBE");
          if (probe && std::sscanf(probe, "%d,%d", &px, &py) == 2) {
            if (XImage* image = XGetImage(d, window, px, py, 1, 1, AllPlanes, ZPixmap)) {
              const unsigned long p = XGetPixel(image, 0, 0);
              std::fprintf(f, " %lu %lu %lu", (p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
              XDestroyImage(image);
            }
          }
          std::fputc('\n', f);
          std::fclose(f);
        }
      }
    }
    if (frames) frames->push_back(t);
  }
}

void pump(Display* d, int damage_event, Window& window, int& wx, int& wy, double ms,
          std::vector<Clock::time_point>* frames = nullptr) {
  const Clock::time_point until = Clock::now() + std::chrono::microseconds(std::int64_t(ms * 1000));
  for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
    wait_for_events(d, ms_between(now, until));
    drain(d, damage_event, window, wx, wy, frames);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int sep = 1;
  while (sep < argc && std::strcmp(argv[sep], "--") != 0) ++sep;
  if (sep + 1 >= argc || sep < 5 || (sep - 5) % 2 != 0) {
    std::fprintf(stderr, "usage: drag_frames X Y STEPS MS [PAUSE_SECONDS SETUP_COMMAND]... -- COMMAND [ARGS...]\n");
    return 2;
  }
  const int px = std::atoi(argv[1]), py = std::atoi(argv[2]), steps = std::atoi(argv[3]);
  const double step_ms = std::atof(argv[4]);
  int damage_event = 0;
  Display* d = open_watched_display(damage_event);
  if (!d) return 1;
  const Clock::time_point start = Clock::now();
  const pid_t child = start_child(argv + sep + 1);
  Window window = 0;
  int wx = 0, wy = 0;
  int status = 1;
  while (!window || !holds_a_picture(d, window)) {
    pump(d, damage_event, window, wx, wy, 200);
    if (ms_between(start, Clock::now()) > 120000) { std::fprintf(stderr, "no picture in 120 s\n"); goto end; }
  }
  setenv("WIN", std::to_string(window).c_str(), 1);
  pump(d, damage_event, window, wx, wy, 3000);
  for (int i = 5; i < sep; i += 2) {
    if (std::system(argv[i + 1]) != 0) std::fprintf(stderr, "set-up command failed: %s\n", argv[i + 1]);
    pump(d, damage_event, window, wx, wy, std::atof(argv[i]) * 1000);
  }
  {
    const int x0 = wx + px, y0 = wy + py;
    XTestFakeMotionEvent(d, -1, x0, y0, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XFlush(d);
    pump(d, damage_event, window, wx, wy, 1500);
    std::vector<Clock::time_point> frames;
    const Clock::time_point began = Clock::now();
    for (int i = 0; i < steps; ++i) {
      // Triangle waves: 300 steps out and back across, 150 down and back.
      const int k = i + 1, across = k % 300 < 150 ? k % 300 : 300 - k % 300, down = k % 150 < 75 ? k % 150 : 150 - k % 150;
      XTestFakeMotionEvent(d, -1, x0 + across, y0 + down, CurrentTime);
      XFlush(d);
      pump(d, damage_event, window, wx, wy, step_ms, &frames);
    }
    const Clock::time_point ended = Clock::now();
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    pump(d, damage_event, window, wx, wy, 1500);
    double longest = frames.empty() ? ms_between(began, ended) : ms_between(began, frames.front());
    for (std::size_t i = 1; i < frames.size(); ++i) longest = std::max(longest, ms_between(frames[i - 1], frames[i]));
    if (!frames.empty()) longest = std::max(longest, ms_between(frames.back(), ended));
    const double seconds = ms_between(began, ended) / 1000;
    std::printf("%zu %.3f %.1f %.0f\n", frames.size(), seconds, double(frames.size()) / seconds, longest);
    status = 0;
  }
end:
  end_child(d, child);
  return status;
}
