// Cut, copy and paste as a user reaches them in the real window, on a private virtual display
// with synthetic keys (xdotool): Select All and Copy, then Paste as New Layer puts the copied
// layer on top, Undo takes it away, Cut erases the layer it copied and Paste draws it back.
// The canvas is read back from the screen. Set QUORIL_TEST_SHOTS to a folder to keep
// screenshots. The outline of a selection marches while it shows, and the window stands
// still again once nothing is selected.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;
using test::Screen;

// The document of test::write_blue_under_half_red shows purple; an opaque copy of the red on
// top shows red; without the red, blue.
constexpr std::array<std::uint8_t, 3> kSelectionPurple{188, 0, 188};
constexpr std::array<std::uint8_t, 3> kRgbRed{255, 0, 0};
constexpr std::array<std::uint8_t, 3> kRgbBlue{0, 0, 255};

struct SelectionWindow : test::ProgramWindow {
  SelectionWindow() : ProgramWindow("quoril-selection-window") {}

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "selection.quoril";
    test::write_blue_under_half_red(path);
    start_with(path);
  }
  int shows(const std::array<std::uint8_t, 3>& c, Screen& screen) { return screen.count(c[0], c[1], c[2]); }
  // Every pixel of the main window as it shows now; empty when it could not be read.
  std::vector<unsigned long> window_pixels(Screen& screen) {
    std::vector<unsigned long> out;
    XWindowAttributes a;
    if (!XGetWindowAttributes(screen.display, std::stoul(window), &a)) return out;
    XImage* image = XGetImage(screen.display, std::stoul(window), 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return out;
    out.reserve(std::size_t(a.width) * a.height);
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) out.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
  }
  // Whether two readings of the window a little apart differ.
  bool window_moves(Screen& screen) {
    const auto before = window_pixels(screen);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto after = window_pixels(screen);
    return !before.empty() && before.size() == after.size() && before != after;
  }
};

TEST_F(SelectionWindow, CopyPasteCutAndUndoThroughTheKeys) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return shows(kSelectionPurple, screen) > 100; })) << "the purple canvas shows";
  const int canvas = shows(kSelectionPurple, screen);
  click(200, 450);  // the window takes the keyboard (on a panel: a click on the canvas paints)

  // Select All, Copy, Paste as New Layer: an opaque copy of the red layer lies on top.
  // From Select All on the outline marches, so the window never idles: each key waits for
  // frames drawn after it rather than for a rest that never comes.
  key_drawing("ctrl+a");
  key_drawing("ctrl+c");
  key_drawing("ctrl+v");
  EXPECT_TRUE(eventually([&] { return shows(kRgbRed, screen) > canvas / 2; })) << "the pasted layer shows";
  shot("selection_after_paste");

  // Undo removes the pasted layer.
  key_drawing("ctrl+z");
  EXPECT_TRUE(eventually([&] { return shows(kSelectionPurple, screen) > canvas / 2; })) << "Undo removes the pasted layer";

  // Cut erases the red layer inside the selection; Paste draws it back onto that layer.
  key_drawing("ctrl+x");
  EXPECT_TRUE(eventually([&] { return shows(kRgbBlue, screen) > canvas / 2; })) << "Cut erases the red layer";
  shot("selection_after_cut");
  key_drawing("ctrl+shift+v");
  EXPECT_TRUE(eventually([&] { return shows(kSelectionPurple, screen) > canvas / 2; })) << "Paste puts the red back";
  shot("selection_after_paste_back");
}

TEST_F(SelectionWindow, TheOutlineMarchesWhileTheSelectionShows) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return shows(kSelectionPurple, screen) > 100; })) << "the purple canvas shows";
  click(200, 450);
  EXPECT_FALSE(window_moves(screen)) << "with nothing selected the window stands still";

  key("ctrl+a");
  EXPECT_TRUE(eventually([&] { return window_moves(screen); })) << "the dashes of the outline move";
  shot("selection_marching");

  key("ctrl+d");
  EXPECT_TRUE(eventually([&] { return !window_moves(screen); })) << "once deselected the window stands still again";
}

}  // namespace
}  // namespace quoril
