// The camera view and the graph editor as a user meets them in the real window (a private
// virtual display, synthetic input): the Graph switch shows the channel list and the curves
// under the layer rows; on the Camera tab a double click on the Zoom curve keys the frame and
// dragging that key up zooms the camera in. With the Camera view on, the canvas shows the
// frame through the camera (the stroke drawn larger, the page beyond the frame dimmed); off,
// the canvas is as drawn again; one undo takes the whole key drag back. The canvas is read
// back from the window. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <thread>

#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Window points (the window is 1280 x 800): the Home screen's Animation preset, New Canvas
// and the New Document dialog's Create button; New Frame and the Graph switch on the
// transport bar, and the stroke drawn on the second frame.
constexpr std::array<int, 2> kCameraTestPreset{76, 396};
constexpr std::array<int, 2> kCameraTestNewCanvas{134, 130};
constexpr std::array<int, 2> kCameraTestCreate{787, 570};
constexpr std::array<int, 2> kCameraTestNewFrame{750, 484};
constexpr std::array<int, 2> kGraphSwitch{1008, 484};
constexpr std::array<int, 4> kCameraTestStroke{540, 200, 720, 350};
// With the graph shown the panel is 158 points taller: the bar's Camera view switch, the
// graph's Camera tab and Zoom row, the second frame's column of the curve (its middle, where
// a flat curve runs) and a point above it; inside the page, and a point left of the page.
constexpr std::array<int, 2> kCameraViewSwitch{940, 326};
constexpr std::array<int, 2> kCameraTab{118, 436};
constexpr std::array<int, 2> kZoomRow{60, 533};
constexpr std::array<int, 2> kZoomKey{196, 504};
constexpr int kZoomKeyRaisedY = 445;
constexpr std::array<int, 4> kInsidePage{560, 80, 200, 200};
constexpr std::array<int, 4> kBesideThePage{530, 150, 12, 60};
// The accent of the Loop button, lit on a new animation, tells where the bar is.
constexpr std::array<int, 4> kLoopRaised{290, 320, 16, 10};

struct CameraViewWindow : test::ProgramWindow {
  CameraViewWindow() : ProgramWindow("quoril-camera-view") {}
  Display* x = nullptr;

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    start_with(std::nullopt);
    x = XOpenDisplay(display.name.c_str());
    ASSERT_NE(x, nullptr);
  }
  void TearDown() override {
    if (x) XCloseDisplay(x);
  }
  int count(const std::function<bool(int, int, int)>& match, const std::array<int, 4>& rect) {
    return test::count_window_points(x, window, rect, match);
  }
  int ink() { return count([](int r, int g, int b) { return r < 70 && g < 70 && b < 70; }, kInsidePage); }
  int accent(const std::array<int, 4>& rect) {
    return count([](int r, int g, int b) { return b > r + 40 && g > r + 30; }, rect);
  }
  // Mid grey or lighter beside the page: the canvas backdrop as the view leaves it.
  int light_beside() { return count([](int r, int g, int b) { return r > 100 && g > 100 && b > 100; }, kBesideThePage); }
  void double_click_at(int px, int py) {
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(px) + " " + std::to_string(py) +
                                " sleep 0.2 click --repeat 2 --delay 80 1");
    settle();
  }
};

TEST_F(CameraViewWindow, TheCanvasShowsTheFrameThroughTheKeyedCamera) {
  click(kCameraTestPreset[0], kCameraTestPreset[1]);
  click(kCameraTestNewCanvas[0], kCameraTestNewCanvas[1]);
  std::this_thread::sleep_for(500ms);
  click(kCameraTestCreate[0], kCameraTestCreate[1]);
  click(kCameraTestNewFrame[0], kCameraTestNewFrame[1]);
  drag(kCameraTestStroke[0], kCameraTestStroke[1], kCameraTestStroke[2], kCameraTestStroke[3]);

  click(kGraphSwitch[0], kGraphSwitch[1]);
  ASSERT_TRUE(eventually([&] { return accent(kLoopRaised) > 0; })) << "the panel grew by the graph's height";
  ASSERT_TRUE(eventually([&] { return ink() > 40; })) << "the stroke shows in the smaller canvas";
  const int drawn = ink();
  ASSERT_GT(light_beside(), 0) << "the backdrop beside the page";
  shot("camera_graph_shown");

  // The camera's Zoom: keyed by a double click, then its key dragged up.
  click(kCameraTab[0], kCameraTab[1]);
  click(kZoomRow[0], kZoomRow[1]);
  const std::array<int, 4> key_box{kZoomKey[0] - 5, kZoomKey[1] - 5, 10, 10};
  const int curve_only = accent(key_box);
  double_click_at(kZoomKey[0], kZoomKey[1]);
  ASSERT_TRUE(eventually([&] { return accent(key_box) > curve_only; })) << "a key diamond on the zoom curve";
  shot("camera_zoom_keyed");
  drag(kZoomKey[0], kZoomKey[1], kZoomKey[0], kZoomKeyRaisedY);
  shot("camera_zoom_dragged");
  // The view is still the plain one until it is switched on.
  EXPECT_TRUE(eventually([&] { return ink() < drawn * 11 / 10 && ink() > drawn * 9 / 10; }));

  click(kCameraViewSwitch[0], kCameraViewSwitch[1]);
  EXPECT_TRUE(eventually([&] { return ink() > drawn * 6 / 5; })) << "the camera zooms the stroke in";
  EXPECT_TRUE(eventually([&] { return light_beside() == 0; })) << "beyond the camera's frame is dimmed";
  shot("camera_view_on");

  click(kCameraViewSwitch[0], kCameraViewSwitch[1]);
  EXPECT_TRUE(eventually([&] { return ink() < drawn * 11 / 10 && light_beside() > 0; })) << "the plain view again";
  click(kCameraViewSwitch[0], kCameraViewSwitch[1]);
  EXPECT_TRUE(eventually([&] { return ink() > drawn * 6 / 5; }));
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return ink() < drawn * 11 / 10; })) << "one undo takes the whole key drag back";
  shot("camera_view_undone");
}

}  // namespace
}  // namespace quoril
