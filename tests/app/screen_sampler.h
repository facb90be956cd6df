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
// After the macros: in a batch, Xlib's own may have been read and undefined by an earlier file.
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ui/idle_wait.h"

namespace quoril::test {

struct Screen {
  Display* display = nullptr;
  explicit Screen(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
  ~Screen() {
    release();
    if (display) XCloseDisplay(display);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // How many sampled points of the whole screen show this colour (within a small tolerance);
  // with `other`, how many show anything but it, black or mid grey (the interface).
  int count(std::uint8_t r, std::uint8_t g, std::uint8_t b, bool other = false) {
    XImage* image = grab();
    if (!image) return -1;
    int n = 0;
    for (int y = 0; y < image->height; y += 4) {
      for (int x = 0; x < image->width; x += 4) {
        const unsigned long p = XGetPixel(image, x, y);
        const int pr = (p >> 16) & 0xFF, pg = (p >> 8) & 0xFF, pb = p & 0xFF;
        const bool match = std::abs(pr - r) < 24 && std::abs(pg - g) < 24 && std::abs(pb - b) < 24;
        const bool black = pr + pg + pb == 0;
        const bool grey = pr == pg && pg == pb && pr > 0x60 && pr < 0x90;
        if (other ? !match && !black && !grey : match) ++n;
      }
    }
    if (image != shared_) XDestroyImage(image);
    return n;
  }

 private:
  // The whole screen, read through memory shared with the server where it offers that: the
  // tests poll it ten times a second, and sending its megabytes down the socket each time cost
  // the server and the test about ten times as much as the copy.
  XImage* grab() {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, root, &a)) return nullptr;
    if (shared_ && (shared_->width != a.width || shared_->height != a.height)) release();
    if (!shared_ && !shared_refused_) share(a);
    if (shared_ && XShmGetImage(display, root, shared_, 0, 0, AllPlanes)) return shared_;
    return XGetImage(display, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  }
  void share(const XWindowAttributes& a) {
    shared_refused_ = true;
    if (!XShmQueryExtension(display)) return;
    XImage* image = XShmCreateImage(display, a.visual, a.depth, ZPixmap, nullptr, &segment_, a.width, a.height);
    if (!image) return;
    segment_.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    void* at = segment_.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(segment_.shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
      if (segment_.shmid >= 0) shmctl(segment_.shmid, IPC_RMID, nullptr);
      XDestroyImage(image);
      return;
    }
    segment_.shmaddr = image->data = static_cast<char*>(at);
    segment_.readOnly = False;
    // A server on another machine cannot attach: its refusal falls back to the socket.
    static bool refused;
    refused = false;
    const auto before = XSetErrorHandler([](Display*, XErrorEvent*) {
      refused = true;
      return 0;
    });
    const bool attached = XShmAttach(display, &segment_) && (XSync(display, False), !refused);
    XSetErrorHandler(before);
    // Marked for removal now, so that it goes with the last process attached to it.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (!attached) {
      shmdt(segment_.shmaddr);
      image->data = nullptr;
      XDestroyImage(image);
      return;
    }
    shared_ = image;
    shared_refused_ = false;
  }
  void release() {
    if (!shared_) return;
    XShmDetach(display, &segment_);
    XSync(display, False);
    shmdt(segment_.shmaddr);
    shared_->data = nullptr;
    XDestroyImage(shared_);
    shared_ = nullptr;
  }
  XImage* shared_ = nullptr;
  bool shared_refused_ = false;
  XShmSegmentInfo segment_{};
};

// The root-window box (x0, y0, x1, y1, inclusive) of the pixels showing `rgb` exactly within
// `area` (x0, y0, x1, y1, half-open; the whole screen by default), none when none do.
inline std::optional<std::array<int, 4>> colour_box_on_root(Display* display, const std::array<int, 3>& rgb,
                                                            std::array<int, 4> area = {0, 0, 1 << 30, 1 << 30}) {
  const Window root = DefaultRootWindow(display);
  XWindowAttributes a;
  XGetWindowAttributes(display, root, &a);
  XImage* image = XGetImage(display, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  std::array<int, 4> box{a.width, a.height, -1, -1};
  for (int y = std::max(0, area[1]); y < std::min(a.height, area[3]); ++y)
    for (int x = std::max(0, area[0]); x < std::min(a.width, area[2]); ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      if (int((p >> 16) & 0xFF) != rgb[0] || int((p >> 8) & 0xFF) != rgb[1] || int(p & 0xFF) != rgb[2]) continue;
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    }
  XDestroyImage(image);
  if (box[2] < 0) return std::nullopt;
  return box;
}

// A rectangle (x, y, width, height) of a window as the screen shows it, read from the root
// window at the window's place: a window being re-created or resized between a test's reads
// leaves no drawable of that id, or one smaller than the rectangle, and a read of the window
// itself is then an X error, which Xlib's default handler answers by ending the test process.
// The window's place is asked for with the errors caught; a window gone just now is taken to
// be where it last was (the display has no window manager: a window made again opens where the
// last one stood). The rectangle is clipped to the screen; nullptr when nothing could be read.
inline XImage* read_window_area(Display* display, const std::string& window, const std::array<int, 4>& rect) {
  if (!display) return nullptr;
  static bool failed;
  XSync(display, False);  // errors of earlier requests are the caller's
  const auto before = XSetErrorHandler([](Display*, XErrorEvent*) {
    failed = true;
    return 0;
  });
  failed = false;
  const Window root = DefaultRootWindow(display);
  int x = 0, y = 0;
  Window child = 0;
  const Window id = std::strtoul(window.c_str(), nullptr, 10);
  const bool placed = XTranslateCoordinates(display, id, root, 0, 0, &x, &y, &child) && (XSync(display, False), !failed);
  struct Place {
    Window id;
    int x, y;
  };
  static thread_local Place last{0, 0, 0};
  if (placed) last = {id, x, y};
  else if (last.id == id) x = last.x, y = last.y;
  else x = y = 0;
  XWindowAttributes screen{};
  XImage* image = nullptr;
  failed = false;
  if (XGetWindowAttributes(display, root, &screen)) {
    const int left = std::max(0, x + rect[0]), top = std::max(0, y + rect[1]);
    const int right = std::min(screen.width, x + rect[0] + rect[2]), bottom = std::min(screen.height, y + rect[1] + rect[3]);
    if (right > left && bottom > top) image = XGetImage(display, root, left, top, unsigned(right - left), unsigned(bottom - top), AllPlanes, ZPixmap);
    XSync(display, False);
  }
  XSetErrorHandler(before);
  if (image && failed) {
    XDestroyImage(image);
    return nullptr;
  }
  return image;
}

// How many points of the window's rectangle (x, y, width, height), sampled every second
// pixel, match (red, green, blue); -1 when it could not be read.
inline int count_window_points(Display* display, const std::string& window, const std::array<int, 4>& rect,
                               const std::function<bool(int, int, int)>& match) {
  XImage* image = read_window_area(display, window, rect);
  if (!image) return -1;
  int n = 0;
  for (int py = 0; py < image->height; py += 2)
    for (int px = 0; px < image->width; px += 2) {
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
  if (XImage* image = read_window_area(d, window, {x, y, w, h})) {
    for (int j = 0; j < image->height; ++j)
      for (int i = 0; i < image->width; ++i) {
        const unsigned long p = XGetPixel(image, i, j);
        if (int((p >> 16) & 0xFF) < below && int((p >> 8) & 0xFF) < below && int(p & 0xFF) < below) ++dark;
      }
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return dark;
}

// Whether the started program shows what `ready` looks for: polled while the program is at
// work (a loaded machine draws slowly), and for 20 s once it rests (see wait_shown). A failure
// says which way the wait ended: with the program at rest it will not come; with the program
// still at work after two minutes the program is too slow to show it under this load.
template <class F>
::testing::AssertionResult shows(F&& ready, std::string_view what,
                                 std::chrono::milliseconds every = std::chrono::milliseconds(100)) {
  switch (wait_shown(ready, kShowAtRest, kShowAtWork, every)) {
    case ShowWait::Shown: return ::testing::AssertionSuccess();
    case ShowWait::CameToRest:
      return ::testing::AssertionFailure() << "the program came to rest without showing " << what;
    case ShowWait::StillAtWork: break;
  }
  return ::testing::AssertionFailure() << "the program was still at work after two minutes without showing " << what
                                       << ": it is too slow to show it under this load (a speed fault of the program)";
}

// The same for callers that go on either way; a wait that outlasted the program's work says
// so on the test's log.
template <class F>
bool eventually(F&& ready) {
  const ShowWait ended = wait_shown(ready);
  if (ended == ShowWait::StillAtWork)
    std::fprintf(stderr, "the program was still at work after two minutes without showing what the test waits for\n");
  return ended == ShowWait::Shown;
}


// The largest part of a window one present wrote, from the Damage extension's raw rectangles
// since the last call: a frame sent whole writes the whole window, one sent in boxes only its
// boxes. -1 without the extension.
struct PresentedAreas {
  Display* display;
  int event_base = 0;
  Damage damage = 0;
  PresentedAreas(Display* d, ::Window w) : display(d) {
    int error_base = 0;
    if (XDamageQueryExtension(d, &event_base, &error_base)) damage = XDamageCreate(d, w, XDamageReportRawRectangles);
    XSync(d, False);
  }
  // A window gone first took its damage object with it: that refusal is no fault of the test.
  ~PresentedAreas() {
    if (!damage) return;
    XSync(display, False);
    const auto before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XDamageDestroy(display, damage);
    XSync(display, False);
    XSetErrorHandler(before);
  }
  PresentedAreas(const PresentedAreas&) = delete;
  PresentedAreas& operator=(const PresentedAreas&) = delete;
  long largest() { return reports().first; }
  // The largest part written and how many writes were reported since the last call.
  std::pair<long, int> reports() {
    if (!damage) return {-1, 0};
    XSync(display, False);
    long most = 0;
    int count = 0;
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type != event_base + XDamageNotify) continue;
      const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(e);
      most = std::max(most, long{notify.area.width} * notify.area.height);
      ++count;
    }
    return {most, count};
  }
};

// How many pixels of the window, as it shows now, differ from the whole frame the program
// sends when the X server asks for all of it to be drawn again (the frame the program holds);
// -1 when the window could not be read or no whole frame came. The window is read until two
// reads agree (what it shows has stopped changing; a pixel left stale stays so): a window sent
// only the boxes of each frame must still show every pixel of the frame.
inline long window_pixels_unlike_whole_frame(Display* display, const std::string& window) {
  const ::Window target = std::stoul(window);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, target, &attributes)) return -1;
  const std::array<int, 4> all{0, 0, attributes.width, attributes.height};
  const auto pixels = [&] {
    std::vector<std::uint32_t> out;
    if (XImage* image = read_window_area(display, window, all)) {
      out.reserve(std::size_t(image->width) * std::size_t(image->height));
      for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) out.push_back(std::uint32_t(XGetPixel(image, x, y) & 0xFFFFFF));
      XDestroyImage(image);
    }
    return out;
  };
  std::vector<std::uint32_t> shown = pixels();
  if (!eventually([&] {
        std::vector<std::uint32_t> again = pixels();
        const bool same = again == shown;
        shown = std::move(again);
        return same;
      }))
    return -1;
  PresentedAreas presented(display, target);
  presented.largest();
  XClearArea(display, target, 0, 0, 0, 0, True);
  XSync(display, False);
  const long whole = long{attributes.width} * attributes.height;
  if (!eventually([&] { return presented.largest() >= whole; })) return -1;
  const std::vector<std::uint32_t> drawn = pixels();
  if (shown.empty() || shown.size() != drawn.size()) return -1;
  long differing = 0;
  std::array<int, 4> box{attributes.width, attributes.height, -1, -1};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == drawn[i]) continue;
    ++differing;
    const int x = int(i % std::size_t(attributes.width)), y = int(i / std::size_t(attributes.width));
    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
  }
  // Where, for the test's log: the box round the pixels the window had not been sent.
  if (differing > 0)
    std::fprintf(stderr, "%ld pixels of the window differ from the whole frame, within x %d-%d, y %d-%d\n", differing,
                 box[0], box[2], box[1], box[3]);
  return differing;
}

}  // namespace quoril::test

#endif  // QUORIL_TESTS_APP_SCREEN_SAMPLER_H

// Outside the guard: a file compiled in a batch after another that included this header has
// had the X macros undefined (see cmake/quoril.cmake) and gets them back here.
#if __has_include("xlib_macros_on.h")
#include "xlib_macros_on.h"
#endif
