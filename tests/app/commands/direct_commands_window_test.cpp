// The commands a user reaches by key or from the palette in the real window, on a private
// virtual display with synthetic input (xdotool): Shift+B gives the active layer the next blend
// mode (a half-opaque red over blue stops showing their even mix) and undo takes it back; the
// backquote key shows the memory readout; a click on a palette result runs it as Enter does, a
// quick one and one held across frames alike.
// The canvas is read back from the screen. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// The lower part of the fitted 256 x 256 document (below the palette), and the strip under the mode bar at the window's
// right edge where the debug readouts show (the frame time's line, then the memory's).
constexpr std::array<int, 4> kCanvasPatch{560, 560, 120, 100};
constexpr std::array<int, 4> kReadoutStrip{1080, 72, 190, 20};
// The palette's first row when it opens (under its group's heading).
constexpr std::array<int, 2> kFirstResult{500, 175};

// The half-opaque red layer over the blue one, mixed evenly as Normal blending does (in linear
// light: both channels come out near 188).
bool even_mix(int r, int g, int b) { return std::abs(r - 188) < 24 && g < 24 && std::abs(b - 188) < 24; }

struct DirectCommandsWindow : test::ProgramWindow {
  DirectCommandsWindow() : ProgramWindow("quoril-direct-commands-window") {}
  std::unique_ptr<test::Screen> screen;

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    screen = std::make_unique<test::Screen>(display.name);
    ASSERT_NE(screen->display, nullptr);
    const auto path = folder.path / "red-over-blue.quoril";
    test::write_blue_under_half_red(path);
    start_with(path);
    shot("red-over-blue");
    ASSERT_TRUE(eventually([&] { return mixed() > 1000; })) << "the even mix shows: " << mixed();
  }
  int mixed() { return test::count_window_points(screen->display, window, kCanvasPatch, even_mix); }
  // Light text points in the readout strip.
  int readout_points() {
    return test::count_window_points(screen->display, window, kReadoutStrip,
                                     [](int r, int g, int b) { return r > 150 && g > 150 && b > 150; });
  }
};

TEST_F(DirectCommandsWindow, ShiftBCyclesTheBlendModeAndBackquoteShowsTheMemoryReadout) {
  const int before = mixed();
  key("shift+b");
  EXPECT_TRUE(eventually([&] { return mixed() < before / 4; })) << "Shift+B left the mix as it was: " << mixed();
  shot("blend-cycled");
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return mixed() > before * 9 / 10; })) << "undo did not bring Normal back: " << mixed();

  const int plain = readout_points();
  key("grave");
  EXPECT_TRUE(eventually([&] { return readout_points() > plain + 10; }))
      << "the backquote key showed no memory readout: " << readout_points() << " against " << plain;
  shot("memory-readout");
  key("grave");
  EXPECT_TRUE(eventually([&] { return readout_points() <= plain + 2; })) << "a second backquote left the readout";
  EXPECT_EQ(program->terminate(), 0);
}

TEST_F(DirectCommandsWindow, AClickOnAPaletteResultRunsIt) {
  const int before = mixed();
  // Run once from the search with Enter, and undone: the command is the first of the recent ones.
  key("ctrl+k");
  test::run(display.name, "xdotool type --delay 60 'cycle blend'");
  std::this_thread::sleep_for(500ms);
  key("Return");
  ASSERT_TRUE(eventually([&] { return mixed() < before / 4; })) << "Enter on the result did not run it";
  key("ctrl+z");
  ASSERT_TRUE(eventually([&] { return mixed() > before * 9 / 10; }));
  // The palette opened again lists it first, under Recent; a click on it runs it.
  key("ctrl+k");
  shot("palette-recent");
  click(kFirstResult[0], kFirstResult[1]);
  EXPECT_TRUE(eventually([&] { return mixed() < before / 4; })) << "the clicked result did not run: " << mixed();
  shot("palette-clicked");
  // A click held across several frames, as a hand makes it: the search field, left when the
  // button went down, must not take the press back from the row before the release.
  key("ctrl+z");
  ASSERT_TRUE(eventually([&] { return mixed() > before * 9 / 10; }));
  key("ctrl+k");
  test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kFirstResult[0]) + " " +
                              std::to_string(kFirstResult[1]) + " sleep 0.2 mousedown 1 sleep 0.5 mouseup 1");
  settle();
  EXPECT_TRUE(eventually([&] { return mixed() < before / 4; })) << "the held click on the result did not run it";
  shot("palette-held-click");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
