// A part of the window whose pixels were lost (as where another window covered it on an X
// server that keeps no copy), in the real window on a private virtual display: the program,
// which sends the window only what changed between frames, sends it the whole frame again
// when the server asks for the area to be drawn. The screen is read back. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

// Over the canvas and the panel left of it, in window pixels.
constexpr std::array<int, 4> kCovered{150, 150, 500, 300};

struct UncoveredWindow : test::ProgramWindow {
  UncoveredWindow() : ProgramWindow("quoril-uncovered-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
};

TEST_F(UncoveredWindow, AnAreaToDrawAgainGetsTheWholeFrame) {
  const auto path = folder.path / "page.quoril";
  test::write_solid_document(path, 256, 256, 200, 120, 60);
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  start_with(path);
  const auto drawn = [](int r, int g, int b) { return r + g + b > 0; };
  const int points = (kCovered[2] / 2) * (kCovered[3] / 2);
  ASSERT_TRUE(test::shows([&] { return test::count_window_points(screen.display, window, kCovered, drawn) > points / 2; },
                          "the interface over the area"));
  const int before = test::count_window_points(screen.display, window, kCovered, drawn);

  // The area's pixels lost, as the X server loses what another window covered where it keeps
  // no copy of it: painted black by another client, and the program told to draw it again.
  Display* d = screen.display;
  const ::Window target = std::stoul(window);
  GC gc = XCreateGC(d, target, 0, nullptr);
  XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
  XFillRectangle(d, target, gc, kCovered[0], kCovered[1], unsigned(kCovered[2]), unsigned(kCovered[3]));
  XFreeGC(d, gc);
  XSync(d, False);
  XClearArea(d, target, kCovered[0], kCovered[1], unsigned(kCovered[2]), unsigned(kCovered[3]), True);
  XSync(d, False);

  EXPECT_TRUE(test::shows(
      [&] { return test::count_window_points(d, window, kCovered, drawn) >= before; }, "the area drawn again"))
      << "points drawn: " << test::count_window_points(d, window, kCovered, drawn) << " of " << before << " before";
  shot("uncovered");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
