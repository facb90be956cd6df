// What the window benches share: the time between two instants, whether a window shows a
// picture yet, a wait for X events, the program's main window found as it maps, and the
// pointer moved over the menu titles so that every frame has something to draw.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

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

}  // namespace bench_x
