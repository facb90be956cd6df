// How a large picture opened from the command line appears in the real window, seen from the X
// server: starts the command, waits for its window, then reads the canvas area back every
// 50 ms for up to SECONDS and tells, in milliseconds from the command's start:
//   canvas  the first look with a canvas in the area (the picture, or the loading pattern that
//           stands for the rows still to come), not the empty window's backdrop
//   strip   the first look with some of the picture itself (0.5 % of the area)
//   whole   the first look with the picture over a third of the area and neither the loading
//           pattern nor the grey of tiles not yet composited left (the picture must composite
//           light: the bench's pictures lie over white paper)
//   click   how long a click on the "Image" menu title, 1.5 s after the window showed (while a
//           large picture still decodes), took to show its menu
//   sharp   the first look, once the picture is the document (the window's title names the
//           file), from which the canvas area stays as it shows once settled (no change for
//           2 s): the canvas's own picture at the view's level, exact, not a stand-in for it
//           ("no change" and "as settled": within 3 levels a channel at 99.5 % of the points,
//           the same pixels drawn by another pass)
//   lapse   how long, after the first whole look, the area showed the loading pattern or tiles
//           not yet composited again (a picture that went grey between its first look and
//           its document)
// With PICTURE_OPEN_SIZE=WIDTHxHEIGHT (the picture's size) the looks are judged on the part the
// picture covers fitted to the area (its own rectangle, a few pixels in from its edges), and
// whole also asks that none of it shows the backdrop: a picture of another shape than a square
// leaves backdrop in the square part, and part of it could be missing unseen.
// Prints "canvas_ms strip_ms whole_ms click_ms sharp_ms lapse_ms" (-1: never); ends the program
// with SIGTERM. With PICTURE_OPEN_CLICK_EVERY_MS set, it also clicks the menu that often from
// 0.3 s after the window showed until the picture shows whole, and prints on stderr
// "clicks AT:MS ..." (ms from the start to each click, ms to its menu).
//
//   picture_open SECONDS -- COMMAND [ARGS...]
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
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../startup/x_frames.h"

using namespace bench_x;

namespace {

// The canvas area between the panels (window pixels of the 1280 x 800 window, fresh settings),
// and inside it the part a fitted square picture covers.
constexpr int kAreaX0 = 360, kAreaY0 = 72, kAreaX1 = 958, kAreaY1 = 752;
constexpr unsigned long kUndrawn = 0x404040, kBackdrop = 0x767679;

// The part judged: the square's by default; a picture's own fitted rectangle where its size is
// given (the fit leaves 12 pixels each side of the area, here 356..963 x 68..757, and centres it).
struct Rect {
  int x0 = 380, y0 = 130, x1 = 940, y1 = 690;
  bool own = false;
};
Rect judged() {
  Rect r;
  const char* size = std::getenv("PICTURE_OPEN_SIZE");
  if (!size || !std::strchr(size, 'x')) return r;
  const double w = std::atof(size), h = std::atof(std::strchr(size, 'x') + 1);
  if (w <= 0 || h <= 0) return r;
  const double scale = std::min(584.0 / w, 666.0 / h), half_w = w * scale / 2, half_h = h * scale / 2;
  constexpr int kIn = 6;
  r = {int(659.5 - half_w) + kIn, int(412.5 - half_h) + kIn, int(659.5 + half_w) - kIn, int(412.5 + half_h) - kIn, true};
  return r;
}
const Rect kInner = judged();
const int kInnerX0 = kInner.x0, kInnerY0 = kInner.y0, kInnerX1 = kInner.x1, kInnerY1 = kInner.y1;

struct Shares {
  double canvas = 0, picture = 0, loading = 0, backdrop = 0;
};

// The shares of the inner part showing the loading pattern and the picture. The pictures the
// bench makes composite light over the white paper; the Home screen and the empty window are
// dark or the backdrop's grey, with a little text.
Shares look(Display* d, Window w) {
  Shares s;
  XImage* image = XGetImage(d, w, kInnerX0, kInnerY0, kInnerX1 - kInnerX0, kInnerY1 - kInnerY0, AllPlanes, ZPixmap);
  if (!image) return s;
  long all = 0, pattern = 0, picture = 0, backdrop = 0;
  for (int y = 0; y < image->height; y += 2)
    for (int x = 0; x < image->width; x += 2, ++all) {
      const unsigned long p = XGetPixel(image, x, y) & 0xffffff;
      backdrop += p == kBackdrop;
      if (p == kBackdrop || p == kUndrawn) continue;
      const int most = std::max({int(p >> 16) & 0xff, int(p >> 8) & 0xff, int(p) & 0xff});
      if (loading_pattern(p)) ++pattern;
      else if (most >= 0x50) ++picture;
    }
  XDestroyImage(image);
  s.loading = double(pattern) / double(all);
  s.picture = double(picture) / double(all);
  s.backdrop = double(backdrop) / double(all);
  s.canvas = s.loading + s.picture > 0.05 ? s.loading + s.picture : 0;
  return s;
}

// The inner part's points (every other pixel each way), RGB.
std::vector<std::uint8_t> inner_points(Display* d, Window w) {
  std::vector<std::uint8_t> points;
  XImage* image = XGetImage(d, w, kInnerX0, kInnerY0, kInnerX1 - kInnerX0, kInnerY1 - kInnerY0, AllPlanes, ZPixmap);
  if (!image) return points;
  for (int y = 0; y < image->height; y += 2)
    for (int x = 0; x < image->width; x += 2) {
      const unsigned long p = XGetPixel(image, x, y);
      points.insert(points.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
    }
  XDestroyImage(image);
  return points;
}

bool close_to(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return false;
  std::size_t off = 0;
  for (std::size_t i = 0; i < a.size(); i += 3)
    for (std::size_t c = 0; c < 3; ++c)
      if (std::abs(int(a[i + c]) - int(b[i + c])) > 3) {
        ++off;
        break;
      }
  return off * 200 < a.size() / 3;
}

bool undrawn_left(Display* d, Window w) {
  XImage* image = XGetImage(d, w, kAreaX0, kAreaY0, kAreaX1 - kAreaX0, kAreaY1 - kAreaY0, AllPlanes, ZPixmap);
  if (!image) return true;
  long undrawn = 0, all = 0;
  for (int y = 0; y < image->height; y += 2)
    for (int x = 0; x < image->width; x += 2, ++all) undrawn += (XGetPixel(image, x, y) & 0xffffff) == kUndrawn;
  XDestroyImage(image);
  return undrawn * 1000 > all;
}

// Whether the window's title names the file (the program's last argument, without its
// extension): its document is open.
bool titled(Display* d, Window w, const std::string& stem) {
  static const Atom kName = XInternAtom(d, "_NET_WM_NAME", False), kUtf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* name = nullptr;
  if (XGetWindowProperty(d, w, kName, 0, 1024, False, kUtf8, &type, &format, &count, &after, &name) != Success || !name)
    return false;
  const bool found = std::string(reinterpret_cast<char*>(name), count).find(stem) != std::string::npos;
  XFree(name);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: picture_open SECONDS -- COMMAND [ARGS...]\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  int damage_event = 0;
  Display* d = open_watched_display(damage_event);
  if (!d) return 1;
  const Clock::time_point start = Clock::now();
  const pid_t child = start_child(argv + 3);
  Window window = 0;
  int wx = 0, wy = 0;
  if (!wait_for_main_window(d, window, wx, wy, [](XEvent&) {})) {
    end_child(d, child);
    return 1;
  }
  const Clock::time_point shown = Clock::now();
  std::string stem = argv[argc - 1];
  if (const auto slash = stem.rfind('/'); slash != std::string::npos) stem.erase(0, slash + 1);
  if (const auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  double canvas_ms = -1, strip_ms = -1, whole_ms = -1, click_ms = -1, sharp_ms = -1, lapse_ms = 0;
  bool clicked = false;
  // The looks since the document opened, each kept where it differs from the one before.
  std::vector<std::pair<double, std::vector<std::uint8_t>>> opened;
  double unchanged_since = -1;
  constexpr double kSettledMs = 2000;
  Clock::time_point last = Clock::now();
  const char* every = std::getenv("PICTURE_OPEN_CLICK_EVERY_MS");
  const double click_every_ms = every ? std::atof(every) : 0;
  std::vector<std::pair<double, double>> clicks;  // ms from the start, ms to the menu
  // Clicks the "Image" menu title, waits for its menu, closes it by a second click on the title
  // (Escape would cancel the open) and waits for it to go; gives the ms to the menu (-1: none
  // within 3 s).
  const auto click_menu = [&] {
    const unsigned long before = menu_region_sum(d, window);
    XTestFakeMotionEvent(d, -1, wx + 75, wy + 14, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    const Clock::time_point at = Clock::now();
    double took = -1;
    while (ms_between(at, Clock::now()) < 3000) {
      if (menu_region_sum(d, window) != before) {
        took = ms_between(at, Clock::now());
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    const Clock::time_point closing = Clock::now();
    while (took >= 0 && ms_between(closing, Clock::now()) < 1000 && menu_region_sum(d, window) != before)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return took;
  };
  while (ms_between(start, Clock::now()) < seconds * 1000 &&
         (unchanged_since < 0 || ms_between(start, Clock::now()) - unchanged_since < kSettledMs || !clicked)) {
    const Clock::time_point now = Clock::now();
    const Shares s = look(d, window);
    const bool whole = s.picture > 0.33 && s.loading < 0.002 && (!kInner.own || s.backdrop < 0.002) &&
                       !undrawn_left(d, window);
    if (canvas_ms < 0 && s.canvas > 0) canvas_ms = ms_between(start, now);
    if (strip_ms < 0 && s.picture > 0.005 && s.canvas > 0) strip_ms = ms_between(start, now);
    if (whole_ms >= 0 && !whole) lapse_ms += ms_between(last, now);
    if (whole_ms < 0 && whole) whole_ms = ms_between(start, now);
    if (titled(d, window, stem)) {
      auto points = inner_points(d, window);
      // Settled: no look since has been more than a pass's rounding away (the tiles' own
      // composites replace a first look of the same pixels a level off here and there).
      if (opened.empty() || !close_to(points, opened.back().second) || !whole) {
        opened.emplace_back(ms_between(start, now), std::move(points));
        unchanged_since = whole ? ms_between(start, now) : -1;
      }
    }
    last = now;
    if (!clicked && ms_between(shown, now) >= 1500) {
      clicked = true;
      click_ms = click_menu();
    }
    // The spread of clicks through the open, where asked: one each period until the picture
    // shows whole (a stall of the window thread during the decode shows as one slow click).
    if (click_every_ms > 0 && whole_ms < 0 && ms_between(shown, now) >= 300 + click_every_ms * double(clicks.size())) {
      const double at = ms_between(start, Clock::now());
      clicks.emplace_back(at, click_menu());
    }
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == damage_event + XDamageNotify) XDamageSubtract(d, reinterpret_cast<XDamageNotifyEvent*>(&e)->damage, 0, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Sharp from the first look since which every look was the settled one.
  if (unchanged_since >= 0 && !opened.empty()) {
    const auto& settled = opened.back().second;
    for (std::size_t i = opened.size(); i-- > 0 && close_to(opened[i].second, settled);) sharp_ms = opened[i].first;
  }
  if (click_every_ms > 0) {
    std::fprintf(stderr, "clicks");
    for (const auto& [at, took] : clicks) std::fprintf(stderr, " %.0f:%.0f", at, took);
    std::fprintf(stderr, "\n");
  }
  std::printf("%.0f %.0f %.0f %.0f %.0f %.0f\n", canvas_ms, strip_ms, whole_ms, click_ms, sharp_ms, lapse_ms);
  end_child(d, child);
  return 0;
}
