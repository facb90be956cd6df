// The brush settings' greyed rows explain themselves in the real window, on a private virtual
// display with synthetic input (xdotool): with Scatter at 0% the Count slider of the Spray rows
// is greyed, and the pointer over it shows why; raising Scatter on its slider opens it. Set
// QUORIL_TEST_SHOTS to a folder to keep screenshots.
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
constexpr std::array<int, 2> kBrushStrokeSectionAt{81, 286};
constexpr std::array<int, 2> kBrushScatterCountAt{232, 411};
constexpr std::array<int, 4> kBrushCountHoverRect{262, 418, 90, 18};
// Near the right end of the Scatter slider, and the Count slider's grab at its left end.
constexpr std::array<int, 2> kBrushScatterSliderAt{300, 365};
constexpr std::array<int, 4> kBrushCountGrabRect{143, 403, 16, 16};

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

}  // namespace
}  // namespace quoril
