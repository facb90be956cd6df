// An edit over a whole large canvas as a user sees it: the canvas shows the picture before the
// edit or after it, whole, and never a band of one over the other while its tiles are
// composited again (on the software renderer, over many frames). An Invert of a 4096-pixel
// layer of one colour (its preview turned off, so the canvas changes only when it is applied),
// its undo and its redo. Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::run;
using test::shows;

struct LargeEditWindow : test::ProgramWindow {
  LargeEditWindow() : ProgramWindow("quoril-large-edit-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "large.quoril";
    test::write_solid_document(path, 4096, 4096, 40, 90, 200);
    start_with(path);
  }
};

// The canvas's two pictures: the layer's blue and its inverse. Sampled points of each (every
// fourth pixel of the screen); the fitted canvas is some 20,000 of them, the Layers row's
// thumbnail a few dozen.
constexpr int kWhole = 15000, kBand = 1500;

TEST_F(LargeEditWindow, AnEditOverTheWholeCanvasShowsWholeBeforeOrAfterNeverHalfApplied) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto blue = [&] { return screen.count(40, 90, 200); };
  const auto inverse = [&] { return screen.count(215, 165, 55); };
  ASSERT_TRUE(shows([&] { return blue() > kWhole; }, "the blue canvas"));

  // Image > Adjustments > Invert…, the pointer along the submenu's row before it goes down.
  click(75, 14);
  hover(200, 42);
  hover(330, 42);
  click(330, 150);
  ASSERT_TRUE(shows([&] { return inverse() > kWhole; }, "the Invert dialog's preview"));
  shot("invert_dialog");
  click(480, 343);  // Preview off: the canvas shows the layer as it is
  ASSERT_TRUE(shows([&] { return blue() > kWhole; }, "the layer again with the preview off"));

  // Sends the input without waiting for the program to settle, then looks again and again until
  // the canvas shows `to` whole: no look may show a band of each.
  const auto watch = [&](const std::string& input, const char* what, auto to_count, auto from_count) {
    run(display.name, "xdotool " + input);
    int worst_from = 0, worst_to = 0;
    const bool whole = static_cast<bool>(shows(
        [&] {
          const int to = to_count(), from = from_count();
          if (to > kBand && from > kBand && std::min(to, from) > std::min(worst_to, worst_from))
            worst_to = to, worst_from = from;
          return to > kWhole && from < kBand;
        },
        what, std::chrono::milliseconds(20)));
    shot(std::string("after_") + what);
    EXPECT_TRUE(whole) << what << " never showed whole";
    EXPECT_EQ(std::min(worst_to, worst_from), 0)
        << what << " showed half applied: " << worst_to << " points of the new picture beside " << worst_from
        << " of the old";
  };
  hover(772, 343);
  watch("click 1", "apply", inverse, blue);  // the dialog's Apply
  watch("key --clearmodifiers ctrl+z", "undo", blue, inverse);
  watch("key --clearmodifiers ctrl+shift+z", "redo", inverse, blue);
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
