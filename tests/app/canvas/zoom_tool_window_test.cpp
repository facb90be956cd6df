// The Zoom tool in the real window, on a private virtual display with synthetic input
// (xdotool): in the Vector mode, Z picks it; while its box is dragged the box shows as the
// selection's marquee does (dark and light dashes), and the release zooms to it. Set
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

// The mode bar's Vector button and the prompt's "this document" choice; in the Vector mode's
// layout, the box dragged over the fitted white 256 x 256 page (x 177 to 838), its top edge
// and its left edge as one-pixel strips inside its corners, and a strip of pasteboard left of
// the page.
constexpr std::array<int, 2> kZoomVectorMode{1128, 14};
constexpr std::array<int, 2> kZoomSwitchThisDocument{604, 486};
constexpr std::array<int, 4> kBox{300, 250, 600, 550};
constexpr std::array<int, 4> kBoxTop{320, 250, 260, 1};
constexpr std::array<int, 4> kBoxLeft{300, 270, 1, 260};
constexpr std::array<int, 4> kLeftOfPage{166, 400, 8, 2};

bool dark(int r, int g, int b) { return r + g + b < 150; }
bool white(int r, int g, int b) { return r > 245 && g > 245 && b > 245; }

struct ZoomToolWindow : test::ProgramWindow {
  ZoomToolWindow() : ProgramWindow("quoril-zoom-tool-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
};

TEST_F(ZoomToolWindow, TheBoxShowsWhileItIsDraggedAndTheReleaseZoomsToIt) {
  const auto path = folder.path / "white.quoril";
  test::write_solid_document(path, 256, 256, 255, 255, 255);
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  start_with(path);
  const auto count = [&](const std::array<int, 4>& strip, auto is) {
    return test::count_window_points(screen.display, window, strip, is);
  };
  click(kZoomVectorMode[0], kZoomVectorMode[1]);
  click(kZoomSwitchThisDocument[0], kZoomSwitchThisDocument[1]);
  key("z");
  shot("zoom-tool-chosen");
  ASSERT_TRUE(test::eventually([&] { return count(kBoxTop, white) > 125; }))
      << "the white page shows: " << count(kBoxTop, white);
  ASSERT_EQ(count(kLeftOfPage, white), 0) << "the page reaches left of where it is fitted";

  // Pressed and dragged, the button still held.
  std::string cmd = "xdotool mousemove --window " + window + " " + std::to_string(kBox[0]) + " " +
                    std::to_string(kBox[1]) + " mousedown 1";
  for (int i = 1; i <= 10; ++i)
    cmd += " mousemove --window " + window + " " + std::to_string(kBox[0] + (kBox[2] - kBox[0]) * i / 10) + " " +
           std::to_string(kBox[1] + (kBox[3] - kBox[1]) * i / 10) + " sleep 0.03";
  test::run(display.name, cmd);
  settle();
  shot("zoom-box-dragged");
  // Dashes of four pixels, dark and light in turn: about half of each edge's 130 sampled
  // points are dark.
  EXPECT_GT(count(kBoxTop, dark), 40) << "no box along the drag's top edge";
  EXPECT_GT(count(kBoxLeft, dark), 40) << "no box along the drag's left edge";

  // Released, and the pointer moved on a little.
  test::run(display.name, "xdotool mouseup 1");
  settle();
  hover(kBox[2] + 20, kBox[3] + 20);
  shot("zoom-box-released");
  EXPECT_TRUE(test::eventually([&] { return count(kLeftOfPage, white) == 4; })) << "the release did not zoom in";
  EXPECT_TRUE(test::eventually([&] { return count(kBoxTop, dark) == 0; }))
      << "the box stayed after the release: " << count(kBoxTop, dark);
  shot("zoom-box-gone");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
