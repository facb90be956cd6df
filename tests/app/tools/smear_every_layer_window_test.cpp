// Smudge with "Sample all layers" in the real window, on a private virtual display with
// synthetic input (xdotool): on an empty layer above a red block, a drag from the block into
// the white below it drags the red along, where the same drag without the option leaves the
// white as it was. The canvas is read back from the screen. Set QUORIL_TEST_SHOTS to a folder
// to keep screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;

// Window points: the tool strip's Smudge button, the options bar's More button and, in the
// panel it opens, the Sample all layers box; an empty spot of the tool settings panel.
constexpr int kSmudgeX = 21, kSmudgeY = 299;
constexpr int kMoreX = 1249, kMoreY = 48;
constexpr int kSampleAllX = 1025, kSampleAllY = 161;
constexpr int kQuietX = 100, kQuietY = 600;
// The fitted canvas spans about x 356..963, y 109..716: the red block ends near y 413. Each
// drag starts in the block and ends in the white below; `redness` reads the white band from
// kBandTop under one drag's path, where a smear is strongest.
constexpr int kDragTop = 330, kDragBottom = 600, kWithoutX = 450, kWithX = 560, kBandTop = 418;

struct SmearEveryLayerWindow : test::ProgramWindow {
  SmearEveryLayerWindow() : ProgramWindow("quoril-smear-every-layer") {}

  // The mean of red minus green over a small band just below the block around window x.
  double redness(int x) {
    test::Screen screen(display.name);
    if (!screen.display) return -1;
    // Read from the screen: a GL window's own image need not hold what is shown.
    const Window root = DefaultRootWindow(screen.display);
    int left = 0, top = 0;
    Window child;
    if (!XTranslateCoordinates(screen.display, std::stoul(window), root, x - 6, kBandTop, &left, &top, &child)) return -1;
    XImage* image = XGetImage(screen.display, root, left, top, 12, 20, AllPlanes, ZPixmap);
    if (!image) return -1;
    double sum = 0;
    for (int j = 0; j < 20; ++j)
      for (int i = 0; i < 12; ++i) {
        const unsigned long p = XGetPixel(image, i, j);
        sum += double((p >> 16) & 255) - double((p >> 8) & 255);
      }
    XDestroyImage(image);
    return sum / (12 * 20);
  }
};

TEST_F(SmearEveryLayerWindow, DragsTheColourOfTheLayersBelowOntoTheEmptyLayer) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "smear.quoril";
  test::write_red_block_document(path, "Smear");
  start_with(path);
  // The canvas shows: white below the red block.
  ASSERT_TRUE(eventually([&] {
    test::Screen screen(display.name);
    return screen.count(255, 0, 0) > 1000 && std::abs(redness(kWithX)) < 5;
  })) << "the document shows";

  // Without the option the stroke picks up from its own empty layer: nothing to drag.
  click(kSmudgeX, kSmudgeY);
  drag(kWithoutX, kDragTop, kWithoutX, kDragBottom);
  shot("smear_every_layer_without");
  EXPECT_LT(redness(kWithoutX), 5) << "the white below the block stays white";

  // With it the stroke picks up from the composite and drags the red down into the white.
  click(kMoreX, kMoreY);
  click(kSampleAllX, kSampleAllY);
  shot("smear_every_layer_option");
  click(kQuietX, kQuietY);  // closes the options panel
  drag(kWithX, kDragTop, kWithX, kDragBottom);
  EXPECT_TRUE(eventually([&] { return redness(kWithX) > 15; })) << "the red is dragged below the block";
  shot("smear_every_layer_with");
  EXPECT_LT(redness(kWithoutX), 5) << "and only where the stroke went";
}

}  // namespace
}  // namespace quoril
