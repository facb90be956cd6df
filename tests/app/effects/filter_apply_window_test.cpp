// Long work as a user meets it: Gaussian Blur at a large radius and a gap-closing fill over a
// 4096-pixel layer run on a worker, with their progress and Cancel, while the window keeps
// drawing and answering (frames counted from outside the program, app/frame_gaps.h and
// ui/frame_reports.h). Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"
#include "app/frame_gaps.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::damage_times;
using test::eventually;
using test::expect_steady_frames;
using test::run;

struct FilterApplyWindow : test::ProgramWindow {
  FilterApplyWindow() : ProgramWindow("quoril-filter-apply-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "large.quoril";
    test::write_solid_document(path, 4096, 4096, 40, 90, 200);
    // Fills wait after their first region while `hold` exists; until a test makes it, none does.
    start_with(path, {{"QUORIL_HOLD_FILL", hold.string()}});
  }
  std::filesystem::path hold = folder.path / "hold";
};

TEST_F(FilterApplyWindow, FramesKeepArrivingDuringALongApply) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  // The canvas is composited over the first frames; the program idles once it is whole.
  for (int i = 0; i < 3; ++i) settle();
  const long long quiet = test::quiet_frame_gap(display.name, screen.display, window);
  click(214, 14);  // the Filter menu
  click(251, 79);  // Gaussian Blur…
  // The radius field takes typing after a double click.
  run(display.name, "xdotool mousemove --window " + window + " 569 312 click --repeat 2 1");
  settle();
  run(display.name, "xdotool key ctrl+a type 200");
  shot("gaussian_dialog");
  run(display.name, "xdotool key Return");  // Enter applies the dialog's filter
  const auto frames = damage_times(screen.display, Window(std::stoul(window)), 3s);
  shot("applying");
  expect_steady_frames(frames, 10, "the filter was applied", quiet);
}

// A fill bucket click closing gaps over the whole layer, held after its first region while a
// file the test owns exists (QUORIL_HOLD_FILL), so "the fill still runs" is a state however
// fast or loaded the machine is. Escape stops a running fill and leaves the layer as it was;
// while another runs, the window answers each key with a frame that shows it, the fill's
// progress still up; released, the fill lands whole and one Undo takes it back.
TEST_F(FilterApplyWindow, ALongFillKeepsTheWindowDrawingAndCancelLeavesTheLayer) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  // Window points: the canvas's middle; a strip of the canvas area above the fitted square
  // canvas, which shows the canvas only once the view is zoomed in; the fill's progress bar.
  constexpr std::array<int, 2> kCanvasMiddleAt{660, 420};
  constexpr std::array<int, 4> kAboveFittedCanvasRect{560, 74, 200, 20};
  constexpr std::array<int, 4> kFillBarRect{440, 324, 90, 12};
  const auto canvas_above = [&] {
    return test::count_window_points(screen.display, window, kAboveFittedCanvasRect,
                                     [](int r, int g, int b) { return r < 80 && g > 60 && g < 120 && b > 170; });
  };
  const auto fill_bar = [&] {
    return test::count_window_points(screen.display, window, kFillBarRect,
                                     [](int r, int g, int b) { return r > 200 && g > 140 && b < 60; });
  };
  const auto start_fill = [&] {
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kCanvasMiddleAt[0]) + " " +
                          std::to_string(kCanvasMiddleAt[1]) + " click 1");
    settle_or_drawing();
  };
  for (int i = 0; i < 3; ++i) settle();
  const int blue = screen.count(40, 90, 200);
  ASSERT_GT(blue, 10000) << "the canvas shows";
  ASSERT_EQ(canvas_above(), 0) << "the fitted canvas already reaches the strip above it";
  std::ofstream(hold).put('1');
  key("shift+g");  // the Fill Bucket, closing gaps of 3 pixels as it starts

  start_fill();
  ASSERT_TRUE(test::eventually([&] { return fill_bar() > 20; })) << "the fill showed no progress";
  key_drawing("Escape");
  ASSERT_TRUE(test::eventually([&] { return fill_bar() == 0; })) << "Escape left the fill running";
  settle();
  shot("fill_cancelled");
  EXPECT_NEAR(screen.count(40, 90, 200), blue, 40) << "a cancelled fill leaves the layer as it was";

  start_fill();
  ASSERT_TRUE(test::eventually([&] { return fill_bar() > 20; })) << "the fill showed no progress";
  shot("filling");
  // Each key must come back as a frame showing it while the fill still runs: a window that
  // stops drawing, or draws only as the fill lands, fails the first step.
  struct Step {
    const char* keys;
    bool zoomed;
  };
  test::FrameReports drawn(display.name, window);
  for (const Step step : {Step{"ctrl+equal", true}, Step{"ctrl+minus", false}, Step{"ctrl+equal", true},
                          Step{"ctrl+minus", false}}) {
    drawn.take();
    run(display.name, std::string("xdotool key --clearmodifiers ") + step.keys);
    const bool shown = test::eventually([&] { return step.zoomed ? canvas_above() > 100 : canvas_above() == 0; });
    ASSERT_TRUE(shown) << step.keys << " during the fill never showed";
    EXPECT_GT(drawn.take(), 0) << step.keys << " showed without a frame drawn since";
    ASSERT_GT(fill_bar(), 20) << step.keys << " waited for the held fill to land";
  }
  shot("answered_during_fill");

  std::filesystem::remove(hold);
  ASSERT_TRUE(eventually([&] { return screen.count(40, 90, 200) < blue / 10; })) << "the fill lands";
  shot("filled");
  key("ctrl+z");
  const bool undone = eventually([&] { return screen.count(40, 90, 200) > blue - 40; });
  shot("fill_undone");
  ASSERT_TRUE(undone) << "one Undo takes the fill back";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
