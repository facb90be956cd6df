// The Pan tool in the real window, on a private virtual display with synthetic input
// (xdotool): chosen from the tool strip, a drag on the canvas moves the view by the drag (the
// document's left edge follows the pointer) and paints nothing. Set QUORIL_TEST_SHOTS to a
// folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

// The tool strip (its last groups come into view after a few wheel steps, the Pan tool's
// hand last of all), and a row across the fitted 256 x 256 document's left edge (x 368).
constexpr std::array<int, 2> kStripWheel{21, 600};
constexpr std::array<int, 2> kPanButton{21, 765};
constexpr std::array<int, 4> kAcrossLeftEdge{300, 400, 300, 2};

bool white(int r, int g, int b) { return r > 245 && g > 245 && b > 245; }

struct PanToolWindow : test::ProgramWindow {
  PanToolWindow() : ProgramWindow("quoril-pan-tool-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
};

TEST_F(PanToolWindow, ADragWithThePanToolMovesTheView) {
  const auto path = folder.path / "white.quoril";
  test::write_solid_document(path, 256, 256, 255, 255, 255);
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  start_with(path);
  const auto white_on_row = [&] { return test::count_window_points(screen.display, window, kAcrossLeftEdge, white); };
  ASSERT_TRUE(test::eventually([&] { return white_on_row() > 100; })) << "the document shows: " << white_on_row();
  const int before = white_on_row();

  test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kStripWheel[0]) + " " +
                              std::to_string(kStripWheel[1]) + " click 5 click 5 click 5 click 5 click 5");
  settle();
  click(kPanButton[0], kPanButton[1]);
  shot("pan-tool-chosen");
  drag(600, 400, 700, 440);
  shot("pan-tool-dragged");
  // The document moved 100 pixels right: 50 of the row's sampled points left it.
  EXPECT_TRUE(test::eventually([&] { return white_on_row() <= before - 40; }))
      << "the drag left the view where it was: " << white_on_row() << " white points against " << before;
  EXPECT_EQ(test::run(display.name, "xdotool getwindowname " + window).find("\u2022"), std::string::npos)
      << "the drag changed the document";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
