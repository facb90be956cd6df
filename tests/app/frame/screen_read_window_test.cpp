// The window tests' screen read on a private virtual display, against a window that is
// destroyed or shrunk between two reads (as the program's window may be while it is made
// again or resized): the read gives what the screen shows there, or nothing, and the test
// process goes on. A read of the window itself was an X error there, and Xlib's default
// handler ends the process.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

TEST(ScreenReadWindow, AWindowGoneOrShrunkBetweenReadsReadsTheScreenThere) {
  test::PrivateDisplay display;
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  Display* d = screen.display;
  const Window root = DefaultRootWindow(d);
  const unsigned long white = WhitePixel(d, DefaultScreen(d));
  // A plain black screen in place of the server's woven one.
  XSetWindowBackground(d, root, BlackPixel(d, DefaultScreen(d)));
  XClearWindow(d, root);
  const auto make = [&](int x, int y) {
    const Window w = XCreateSimpleWindow(d, root, x, y, 200, 100, 0, 0, white);
    XMapWindow(d, w);
    XClearWindow(d, w);
    XSync(d, False);
    return w;
  };
  const auto whites = [&](Window w, const std::array<int, 4>& rect) {
    return test::count_window_points(d, std::to_string(w), rect, [](int r, int g, int b) {
      return r == 255 && g == 255 && b == 255;
    });
  };
  const std::array<int, 4> inside{10, 10, 40, 20};
  const Window first = make(300, 200);
  ASSERT_TRUE(test::eventually([&] { return whites(first, inside) == 20 * 10; }));

  // Shrunk under a rectangle that reached inside it: the part past its edge is the screen's.
  XResizeWindow(d, first, 20, 20);
  XSync(d, False);
  EXPECT_EQ(whites(first, inside), 5 * 5) << "only the window's own corner is white";

  // Gone, and made again where it stood: the old id reads the new window's place.
  XDestroyWindow(d, first);
  XSync(d, False);
  EXPECT_EQ(whites(first, inside), 0) << "the screen shows no window there";
  const Window again = make(300, 200);
  EXPECT_EQ(whites(first, inside), 20 * 10) << "the window made again shows through the old id's place";
  EXPECT_EQ(whites(again, inside), 20 * 10);

  // A rectangle past the screen's edge reads what of it is on the screen.
  XMoveWindow(d, again, 1600 - 30, 1000 - 15);
  XSync(d, False);
  EXPECT_EQ(whites(again, inside), 10 * 3);
}

}  // namespace
}  // namespace quoril
