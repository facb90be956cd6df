// Long work as a user meets it: Gaussian Blur at a large radius and a gap-closing fill over a
// 4096-pixel layer run on a worker, with their progress and Cancel, while the window keeps
// drawing (frames counted from outside the program, app/frame_gaps.h). Set QUORIL_TEST_SHOTS
// to keep screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
    start_with(path);
  }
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

// A fill bucket click closing gaps over the whole layer: Escape at once stops the fill and
// leaves the layer as it was; a fill left to finish runs on a worker while frames keep
// arriving, lands whole, and one Undo takes it back.
TEST_F(FilterApplyWindow, ALongFillKeepsTheWindowDrawingAndCancelLeavesTheLayer) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  for (int i = 0; i < 3; ++i) settle();
  const int blue = screen.count(40, 90, 200);
  ASSERT_GT(blue, 10000) << "the canvas shows";
  key("shift+g");  // the Fill Bucket, closing gaps of 3 pixels as it starts
  // The click and Escape in one go: the fill is stopped while it runs (or before it starts).
  run(display.name, "xdotool mousemove --window " + window + " 640 400 click 1 key Escape");
  for (int i = 0; i < 3; ++i) settle();
  shot("fill_cancelled");
  EXPECT_NEAR(screen.count(40, 90, 200), blue, 40) << "a cancelled fill leaves the layer as it was";

  // The press goes without waiting for the window to settle afterwards: a settle would wait
  // out the very frames the fill draws.
  const long long quiet = test::quiet_frame_gap(display.name, screen.display, window);
  run(display.name, "xdotool mousemove --window " + window + " 640 400");
  settle();
  run(display.name, "xdotool click 1");
  const auto frames = damage_times(screen.display, Window(std::stoul(window)), 1s);
  shot("filling");
  expect_steady_frames(frames, 4, "the fill ran", quiet);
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
