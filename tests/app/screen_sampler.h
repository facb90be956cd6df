// Reading the screen of a private X display back in real-program tests: how many sampled
// points show a colour, and waiting until the window has drawn what a step should show.
// Include it after GoogleTest and the program's headers: Xlib's macros clash with their names.
#ifndef QUORIL_TESTS_APP_SCREEN_SAMPLER_H
#define QUORIL_TESTS_APP_SCREEN_SAMPLER_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#if __has_include("xlib_macros_on.h")
#include "xlib_macros_on.h"  // see the end of this file
#endif

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace quoril::test {

struct Screen {
  Display* display = nullptr;
  explicit Screen(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
  ~Screen() {
    if (display) XCloseDisplay(display);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // How many sampled points of the whole screen show this colour (within a small tolerance);
  // with `other`, how many show anything but it, black or mid grey (the interface).
  int count(std::uint8_t r, std::uint8_t g, std::uint8_t b, bool other = false) {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes a;
    XGetWindowAttributes(display, root, &a);
    XImage* image = XGetImage(display, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return -1;
    int n = 0;
    for (int y = 0; y < a.height; y += 4) {
      for (int x = 0; x < a.width; x += 4) {
        const unsigned long p = XGetPixel(image, x, y);
        const int pr = (p >> 16) & 0xFF, pg = (p >> 8) & 0xFF, pb = p & 0xFF;
        const bool match = std::abs(pr - r) < 24 && std::abs(pg - g) < 24 && std::abs(pb - b) < 24;
        const bool black = pr + pg + pb == 0;
        const bool grey = pr == pg && pg == pb && pr > 0x60 && pr < 0x90;
        if (other ? !match && !black && !grey : match) ++n;
      }
    }
    XDestroyImage(image);
    return n;
  }
};

// How many points of the window's rectangle (x, y, width, height), sampled every second
// pixel, match (red, green, blue); -1 when it could not be read.
inline int count_window_points(Display* display, const std::string& window, const std::array<int, 4>& rect,
                               const std::function<bool(int, int, int)>& match) {
  XImage* image = XGetImage(display, std::stoul(window), rect[0], rect[1], rect[2], rect[3], AllPlanes, ZPixmap);
  if (!image) return -1;
  int n = 0;
  for (int py = 0; py < rect[3]; py += 2)
    for (int px = 0; px < rect[2]; px += 2) {
      const unsigned long p = XGetPixel(image, px, py);
      n += match((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF) ? 1 : 0;
    }
  XDestroyImage(image);
  return n;
}

// How many pixels of a rectangle of a window (window pixels) are dark (every channel below
// `below`): drawn letters on a light canvas. 0 when the display cannot be read.
inline int dark_pixels_in(const std::string& display_name, const std::string& window, int x, int y, int w, int h,
                          int below = 140) {
  Display* d = XOpenDisplay(display_name.c_str());
  if (!d) return 0;
  int dark = 0;
  if (XImage* image = XGetImage(d, std::stoul(window), x, y, w, h, AllPlanes, ZPixmap)) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const unsigned long p = XGetPixel(image, i, j);
        if (int((p >> 16) & 0xFF) < below && int((p >> 8) & 0xFF) < below && int(p & 0xFF) < below) ++dark;
      }
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return dark;
}

// Polls until `ready` holds, for at most 20 s (a loaded machine draws slowly).
template <class F>
bool eventually(F&& ready) {
  for (int i = 0; i < 200; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace quoril::test

#endif  // QUORIL_TESTS_APP_SCREEN_SAMPLER_H

// Outside the guard: a file compiled in a batch after another that included this header has
// had the X macros undefined (see cmake/quoril.cmake) and gets them back here.
#if __has_include("xlib_macros_on.h")
#include "xlib_macros_on.h"
#endif
