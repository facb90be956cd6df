// What the window benches share: the time between two instants, whether a window shows a
// picture yet, a wait for X events, the program's main window found as it maps, and the
// pointer moved over the menu titles so that every frame has something to draw; for the
// helpers that run a list of steps, the list read from their arguments, the wait for the
// window and the program's end; a checksum of where the "Image" menu opens, and the pattern a
// picture still decoding shows.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace bench_x {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The pointer over the next of two menu titles in turn ("File", "Image" of the window at wx, wy):
// each move lights up another one.
void hover_next_menu_title(Display* d, int wx, int wy, int& step) {
  XTestFakeMotionEvent(d, -1, wx + (step % 2 ? 75 : 20), wy + 14, CurrentTime);
  XFlush(d);
  ++step;
}

// Anything but black in the window's menu bar rows (a GL window is black until its first frame).
bool holds_a_picture(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
  XImage* image = XGetImage(d, w, 0, 0, a.width, std::min(a.height, 64), AllPlanes, ZPixmap);
  if (!image) return false;
  bool any = false;
  for (int y = 0; y < image->height && !any; y += 2)
    for (int x = 0; x < image->width && !any; x += 3) any = (XGetPixel(image, x, y) & 0xffffff) != 0;
  XDestroyImage(image);
  return any;
}

// The display, with the root's children watched as they map; null (said on stderr) without
// one or without the Damage and XTest extensions. `damage_event` gets the Damage event base.
Display* open_watched_display(int& damage_event) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no display\n");
    return nullptr;
  }
  int damage_error = 0, xe = 0, xr = 0, major = 0, minor = 0;
  if (!XDamageQueryExtension(d, &damage_event, &damage_error) || !XTestQueryExtension(d, &xe, &xr, &major, &minor)) {
    std::fprintf(stderr, "the display lacks Damage or XTest\n");
    XCloseDisplay(d);
    return nullptr;
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  return d;
}

// The command (argv[0] and its arguments, null-ended) started as a child process.
pid_t start_child(char** argv) {
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[0], argv);
    std::perror("exec");
    _exit(127);
  }
  return child;
}

// Waits up to `ms` for X events; returns when some are pending or the time is up.
void wait_for_events(Display* d, double ms) {
  if (XPending(d)) return;
  fd_set fds;
  FD_ZERO(&fds);
  FD_SET(ConnectionNumber(d), &fds);
  timeval tv{0, static_cast<suseconds_t>(std::max(0.0, ms) * 1000)};
  select(ConnectionNumber(d) + 1, &fds, nullptr, nullptr, &tv);
}

// The program's main window, the first window of a real size mapped (not a tooltip or menu):
// taken from a MapNotify, with its place and damage reports asked for. True when `e` was it.
bool take_main_window(Display* d, const XEvent& e, Window& window, int& wx, int& wy) {
  if (e.type != MapNotify || window || e.xmap.override_redirect) return false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, e.xmap.window, &a) || a.width < 400) return false;
  window = e.xmap.window;
  wx = a.x;
  wy = a.y;
  XDamageCreate(d, window, XDamageReportNonEmpty);
  return true;
}

// The window's pixels (0xRRGGBB) over x0..x1, y0..y1 (window pixels, the ends left out), row
// by row; none when the window cannot be read.
std::vector<std::uint32_t> read_window_area(Display* d, Window w, int x0, int y0, int x1, int y1) {
  XImage* image = XGetImage(d, w, x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<std::uint32_t> area;
  area.reserve(std::size_t(image->width) * image->height);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) area.push_back(std::uint32_t(XGetPixel(image, x, y) & 0xffffff));
  XDestroyImage(image);
  return area;
}

// How far apart two 0xRRGGBB pixels are: the largest difference of a channel.
int channels_apart(std::uint32_t a, std::uint32_t b) {
  int most = 0;
  for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
  return most;
}

// A step of a helper's list: its name, how long it is watched, the shell command that starts it.
struct WindowStep {
  std::string name;
  double seconds = 0;
  std::string command;
};

// The steps NAME SECONDS COMMAND of argv before "--", `sep` set to the "--"'s index; none
// (said on stderr with `usage`) when the list does not come in threes or no command follows.
std::optional<std::vector<WindowStep>> read_steps(int argc, char** argv, int& sep, const char* usage) {
  sep = 1;
  while (sep < argc && std::strcmp(argv[sep], "--") != 0) ++sep;
  if (sep + 1 >= argc || (sep - 1) % 3 != 0) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return std::nullopt;
  }
  std::vector<WindowStep> steps;
  for (int i = 1; i < sep; i += 3) steps.push_back({argv[i], std::atof(argv[i + 1]), argv[i + 2]});
  return steps;
}

// Waits up to two minutes for the child's main window to show a picture, taking the events
// meanwhile (`other` gets each that is not the window's mapping); false (said on stderr) when
// none came.
template <class Other>
bool wait_for_main_window(Display* d, Window& window, int& wx, int& wy, Other&& other) {
  const Clock::time_point start = Clock::now();
  while (!window || !holds_a_picture(d, window)) {
    if (ms_between(start, Clock::now()) > 120000) {
      std::fprintf(stderr, "no window in 120 s\n");
      return false;
    }
    wait_for_events(d, 50);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (!take_main_window(d, e, window, wx, wy)) other(e);
    }
  }
  return true;
}

// The pattern a picture still decoding shows where its rows are still to come: its two
// blue-greys (0x4c5560, 0x56606c) and the blends at their edges (0xRRGGBB).
bool loading_pattern(unsigned long p) {
  const int r = int(p >> 16) & 0xff, g = int(p >> 8) & 0xff, b = int(p) & 0xff;
  return r >= 0x4c && r <= 0x56 && g >= 0x55 && g <= 0x60 && b >= 0x60 && b <= 0x6c;
}

// A checksum of the pixels under the "Image" menu title, where its menu opens.
unsigned long menu_region_sum(Display* d, Window w) {
  XImage* image = XGetImage(d, w, 60, 30, 160, 60, AllPlanes, ZPixmap);
  if (!image) return 0;
  unsigned long sum = 0;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) sum = sum * 31 + (XGetPixel(image, x, y) & 0xffffff);
  XDestroyImage(image);
  return sum;
}

// Ends the child with SIGTERM, waits for it and closes the display.
void end_child(Display* d, pid_t child) {
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  XCloseDisplay(d);
}

// A helper's program on the display, its steps read and its main window showing a picture
// ($WIN names it for the steps' commands).
struct WatchedProgram {
  std::vector<WindowStep> steps;
  Display* d = nullptr;
  int damage_event = 0;
  pid_t child = 0;
  Window window = 0;
  int wx = 0, wy = 0;
};

// Reads the steps, opens the display, starts the command after "--" and waits for its
// window; none, with the exit status in `failed` (2: the arguments, 1: no display or window).
std::optional<WatchedProgram> start_watched_program(int argc, char** argv, const char* usage, int& failed) {
  WatchedProgram p;
  int sep = 0;
  auto steps = read_steps(argc, argv, sep, usage);
  failed = 2;
  if (!steps) return std::nullopt;
  p.steps = std::move(*steps);
  failed = 1;
  p.d = open_watched_display(p.damage_event);
  if (!p.d) return std::nullopt;
  p.child = start_child(argv + sep + 1);
  const int damage_event = p.damage_event;
  Display* d = p.d;
  if (!wait_for_main_window(p.d, p.window, p.wx, p.wy, [&](XEvent& e) {
        if (e.type == damage_event + XDamageNotify) XDamageSubtract(d, reinterpret_cast<XDamageNotifyEvent*>(&e)->damage, 0, 0);
      })) {
    end_child(p.d, p.child);
    return std::nullopt;
  }
  setenv("WIN", std::to_string(p.window).c_str(), 1);
  return p;
}

}  // namespace bench_x
