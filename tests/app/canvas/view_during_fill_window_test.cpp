// The view answers while a long fill runs (a private virtual display, synthetic input): Ctrl+=
// zooms in at once instead of waiting the fill out, the fill's progress and Cancel stay, and
// Cancel still leaves the canvas as it was. The fill is held after its first region while a
// file the test owns exists (QUORIL_HOLD_FILL), so "the fill still runs" is a state, not a
// race with how fast the machine fills. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

struct ViewDuringFillWindow : test::ProgramWindow {
  ViewDuringFillWindow() : ProgramWindow("quoril-view-during-fill-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "large.quoril";
    test::write_solid_document(path, kSide, kSide, 250, 250, 250);
    std::ofstream(hold).put('1');
    start_with(path, {{"QUORIL_HOLD_FILL", hold.string()}});
  }
  std::filesystem::path hold = folder.path / "hold";
  // A large canvas: the fill over it is long work, as the zoom must not wait for.
  static constexpr std::uint32_t kSide = 8192;
  // Window points: the canvas's middle; a strip of the canvas area above the fitted square
  // canvas, which shows paper only once the view is zoomed in; the fill's progress bar and its
  // Cancel in the progress window over the canvas.
  static constexpr std::array<int, 2> kCanvasMiddleAt{660, 420};
  static constexpr std::array<int, 4> kCanvasMiddleRect{640, 400, 40, 40};
  static constexpr std::array<int, 4> kAboveFittedCanvasRect{560, 74, 200, 20};
  static constexpr std::array<int, 2> kFillCancelAt{813, 330};
  static constexpr std::array<int, 4> kFillBarRect{440, 324, 90, 12};
};

TEST_F(ViewDuringFillWindow, ZoomInDuringALongFillAnswersAtOnceAndCancelStillWorks) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto paper_in = [&](const std::array<int, 4>& rect) {
    return test::count_window_points(screen.display, window, rect,
                                     [](int r, int g, int b) { return r > 240 && g > 240 && b > 240; });
  };
  const auto fill_bar = [&] {
    return test::count_window_points(screen.display, window, kFillBarRect,
                                     [](int r, int g, int b) { return r > 200 && g > 140 && b < 60; });
  };
  ASSERT_TRUE(test::shows([&] { return paper_in(kCanvasMiddleRect) > 300; }, "the canvas")) << "the canvas never showed";
  shot("fitted");
  ASSERT_EQ(paper_in(kAboveFittedCanvasRect), 0) << "the fitted canvas already reaches the strip above it";
  key("shift+g");
  const auto click_at = [&](const std::array<int, 2>& p) {
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(p[0]) + " " +
                                std::to_string(p[1]) + " click 1");
    settle_or_drawing();
  };
  click_at(kCanvasMiddleAt);
  ASSERT_TRUE(test::eventually([&] { return fill_bar() > 20; })) << "the fill showed no progress";
  shot("fill_running");
  // The zoom, while the fill's progress still shows: the canvas grows over the strip.
  test::run(display.name, "xdotool key --clearmodifiers ctrl+equal");
  settle_or_drawing();
  EXPECT_TRUE(test::eventually([&] { return paper_in(kAboveFittedCanvasRect) > 100 || fill_bar() == 0; }));
  shot("zoomed_during_fill");
  EXPECT_GT(paper_in(kAboveFittedCanvasRect), 100) << "Ctrl+= did not zoom in";
  ASSERT_GT(fill_bar(), 20) << "the zoom waited for the fill to land";
  // What a window sent only each frame's changed boxes shows is the whole frame: the progress
  // window over the zoomed canvas included.
  EXPECT_EQ(test::window_pixels_unlike_whole_frame(screen.display, window), 0);
  click_at(kFillCancelAt);
  EXPECT_TRUE(test::eventually([&] { return fill_bar() == 0; })) << "Cancel left the fill running";
  settle();
  shot("fill_cancelled");
  EXPECT_GT(paper_in(kCanvasMiddleRect), 300) << "the fill landed: its Cancel was not taken";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
