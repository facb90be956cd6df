// A transparent canvas with the checkerboard off (the stored default), in the real window on a
// private virtual display: the page shows a dark grey field that the pasteboard around it
// never shows, so the page, and text on it, stand out. The screen is read back. Set
// QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

// Inside the fitted 256 x 256 page, and the pasteboard beside it (the page's left edge is at 368).
constexpr std::array<int, 4> kInsidePage{500, 300, 200, 200};
constexpr std::array<int, 4> kPasteboard{370 - 120, 300, 100, 200};

struct TransparentCanvasWindow : test::ProgramWindow {
  TransparentCanvasWindow() : ProgramWindow("quoril-transparent-canvas-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
};

TEST_F(TransparentCanvasWindow, ATransparentPageStandsOutFromThePasteboard) {
  const auto path = folder.path / "transparent.quoril";
  DocFile doc = test::blank_doc_file(256, 256);
  LayerData layer;
  layer.id = 0;
  layer.name = "Layer 1";
  layer.tiles.resize(1);  // no pixels: the whole layer is transparent
  doc.layers.push_back(std::move(layer));
  doc.active_layer = 0;
  test::write_doc_file(path, std::move(doc));
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  start_with(path);
  hover(21, 300);  // the brush ring stays off the page
  // The pasteboard's grey, read beside the page.
  int r = 0, g = 0, b = 0;
  if (XImage* image = XGetImage(screen.display, std::stoul(window), kPasteboard[0], kPasteboard[1], 1, 1, AllPlanes,
                                ZPixmap)) {
    const unsigned long p = XGetPixel(image, 0, 0);
    r = int((p >> 16) & 255), g = int((p >> 8) & 255), b = int(p & 255);
    XDestroyImage(image);
  }
  shot("transparent-page");
  const auto like_pasteboard = [&](int pr, int pg, int pb) {
    return std::abs(pr - r) < 24 && std::abs(pg - g) < 24 && std::abs(pb - b) < 24;
  };
  EXPECT_GT(test::count_window_points(screen.display, window, kPasteboard, like_pasteboard), 1000)
      << "the pasteboard is one grey";
  EXPECT_EQ(test::count_window_points(screen.display, window, kInsidePage, like_pasteboard), 0)
      << "the transparent page shows the pasteboard's grey (" << r << ", " << g << ", " << b << ")";
  const auto dark_field = [](int pr, int pg, int pb) { return pr < 90 && pg < 90 && pb < 90 && pr > 30; };
  EXPECT_GT(test::count_window_points(screen.display, window, kInsidePage, dark_field), 9000)
      << "the page shows no dark grey field";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
