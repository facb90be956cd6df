// The brush settings' greyed rows explain themselves in the real window, on a private virtual
// display with synthetic input (xdotool): with Scatter at 0% the Count slider of the Spray rows
// is greyed, and the pointer over it shows why; raising Scatter on its slider opens it. A
// wheel over a panel scrolls the panel, not the canvas. Set QUORIL_TEST_SHOTS to a folder to
// keep screenshots.
#include <gtest/gtest.h>

#include <array>

#include "app/app_fixture.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

// The brush settings' Stroke section, its greyed Count slider, and the panel's dark strip to
// the right of it where the slider's hover text shows (the canvas starts further right).
constexpr std::array<int, 2> kBrushStrokeSectionAt{81, 262};
constexpr std::array<int, 2> kBrushScatterCountAt{232, 387};
constexpr std::array<int, 4> kBrushCountHoverRect{262, 394, 90, 18};
// Near the right end of the Scatter slider, and the Count slider's grab at its left end.
constexpr std::array<int, 2> kBrushScatterSliderAt{300, 341};
constexpr std::array<int, 4> kBrushCountGrabRect{143, 379, 16, 16};

// The document's lower right part; the brush header's New button; Create Brush's first
// template card, its Type step dot and the row of later steps, and its Next once the list is scrolled down.
constexpr std::array<int, 4> kWheelDocumentCornerRect{880, 600, 40, 40};
constexpr std::array<int, 2> kBrushNewButtonAt{84, 104};
constexpr std::array<int, 2> kCreateBrushFirstCardAt{1130, 235};
constexpr std::array<int, 4> kCreateBrushTypeStepRect{986, 129, 12, 14};
constexpr std::array<int, 4> kCreateBrushLaterStepsRect{1004, 129, 60, 14};
constexpr std::array<int, 2> kCreateBrushNextAt{1005, 432};

struct BrushEditorHoverWindow : test::ProgramWindow {
  BrushEditorHoverWindow() : ProgramWindow("quoril-brush-hover-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "plain.quoril";
    test::write_solid_document(path, 200, 200, 250, 250, 250);
    start_with(path);
  }
};

TEST_F(BrushEditorHoverWindow, AGreyedScatterRowSaysWhyUnderThePointer) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto hover_ink = [&] {
    return test::count_window_points(screen.display, window, kBrushCountHoverRect,
                                     [](int r, int g, int b) { return r > 170 && g > 170 && b > 170; });
  };
  click(kBrushStrokeSectionAt[0], kBrushStrokeSectionAt[1]);
  ASSERT_EQ(hover_ink(), 0) << "something light already stands where the hover text goes";
  test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kBrushScatterCountAt[0]) + " " +
                              std::to_string(kBrushScatterCountAt[1]));
  EXPECT_TRUE(test::eventually([&] { return hover_ink() > 10; })) << "the greyed Count slider showed no hover text";
  shot("brush_scatter_count_hover");

  // Scatter raised on its slider reaches the brush, and the Count row opens up.
  const auto lit_grab = [&] {
    return test::count_window_points(screen.display, window, kBrushCountGrabRect,
                                     [](int r, int g, int b) { return r < 120 && g > 190 && b > 190; });
  };
  ASSERT_EQ(lit_grab(), 0) << "the Count slider is not greyed while Scatter is 0%";
  click(kBrushScatterSliderAt[0], kBrushScatterSliderAt[1]);
  EXPECT_TRUE(test::eventually([&] { return lit_grab() > 10; })) << "the Count slider stayed greyed";
  shot("brush_scatter_raised");
  EXPECT_EQ(program->terminate(), 0);
}


// A wheel over a panel right after a click on it (the click leaves the hover position unset)
// scrolls the panel and leaves the canvas's zoom alone: the brush settings, then Create Brush,
// whose Next only shows once its template list is scrolled down.
TEST_F(BrushEditorHoverWindow, AWheelOverAPanelScrollsThePanelNotTheCanvas) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  // Near the document's lower right corner: a zoom out about a panel point bares the grey.
  const auto canvas_unzoomed = [&] {
    return test::count_window_points(screen.display, window, kWheelDocumentCornerRect,
                                     [](int r, int g, int b) { return r < 240 || g < 240 || b < 240; }) == 0;
  };
  const auto step_lit = [&](const std::array<int, 4>& dot) {
    return test::count_window_points(screen.display, window, dot,
                                     [](int r, int g, int b) { return r < 80 && g > 130 && b > 150; });
  };
  ASSERT_TRUE(canvas_unzoomed()) << "the document does not cover its corner at the start";
  const auto wheel_down = [&](int clicks) {
    test::run(display.name, "xdotool click --repeat " + std::to_string(clicks) + " --delay 40 5");
    settle();
  };
  click(kBrushStrokeSectionAt[0], kBrushStrokeSectionAt[1]);
  wheel_down(5);
  EXPECT_TRUE(canvas_unzoomed()) << "the wheel over the brush settings zoomed the canvas";

  click(kBrushNewButtonAt[0], kBrushNewButtonAt[1]);
  click(kCreateBrushFirstCardAt[0], kCreateBrushFirstCardAt[1]);
  ASSERT_GT(step_lit(kCreateBrushTypeStepRect), 3) << "Create Brush did not open on its first step";
  wheel_down(10);
  EXPECT_TRUE(canvas_unzoomed()) << "the wheel over Create Brush zoomed the canvas";
  shot("create_brush_scrolled");
  click(kCreateBrushNextAt[0], kCreateBrushNextAt[1]);
  // The Type dot goes out and a later step's dot lights up.
  EXPECT_TRUE(test::eventually(
      [&] { return step_lit(kCreateBrushTypeStepRect) == 0 && step_lit(kCreateBrushLaterStepsRect) > 3; }))
      << "Next, scrolled into view, did not lead to the Tip step";
  shot("create_brush_tip_step");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
