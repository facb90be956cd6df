// The camera view covers everything beyond the camera's frame, to the canvas area's very
// edges: no band of the surround's lighter grey is left at the area's left or right.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "app/program_window.h"
// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Home's Animation preset, New Canvas and the dialog's Create.
constexpr std::array<int, 2> kAnimationPresetAt{76, 396};
constexpr std::array<int, 2> kNewCanvasAt{134, 130};
constexpr std::array<int, 2> kCreateAt{787, 570};
// The timeline's view bar: Add Frame; the Camera row's switch; with the row shown (the bar
// moved up by its height), frame 2's cell on the camera row and its menu's Add Key.
constexpr std::array<int, 2> kAddFrameAt{37, 516};
constexpr std::array<int, 2> kCameraRowSwitchAt{31, 546};
constexpr std::array<int, 2> kFrame2CameraCell{228, 530};
constexpr std::array<int, 2> kAddKeyOffset{44, 191};
constexpr std::array<int, 2> kBlankAt{900, 650};
// Strips along the canvas area's left and right edges, a window's height away from the page.
constexpr std::array<int, 4> kLeftEdge{355, 150, 12, 240};
constexpr std::array<int, 4> kRightEdge{952, 150, 12, 240};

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
  int count(const std::array<int, 4>& rect, bool (*match)(int, int, int)) {
    return test::count_window_points(x, window, rect, match);
  }
};

// The camera view's cover (46, 46, 48) against the surround beyond the page (about 118).
bool surround(int r, int g, int b) { return r > 90 && g > 90 && b > 90; }
bool covered(int r, int g, int b) { return r < 60 && g < 60 && b < 60; }

TEST_F(CameraViewWindow, CoversTheCanvasAreaToItsLeftAndRightEdges) {
  click(kAnimationPresetAt[0], kAnimationPresetAt[1]);
  click(kNewCanvasAt[0], kNewCanvasAt[1]);
  std::this_thread::sleep_for(500ms);
  click(kCreateAt[0], kCreateAt[1]);
  ASSERT_TRUE(eventually([&] { return count(kLeftEdge, surround) > 0 && count(kRightEdge, surround) > 0; }))
      << "the surround beside the new canvas";
  // The camera's first key (it needs a second frame) switches the camera view on.
  click(kAddFrameAt[0], kAddFrameAt[1]);
  click(kCameraRowSwitchAt[0], kCameraRowSwitchAt[1]);
  test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kFrame2CameraCell[0]) + " " +
                              std::to_string(kFrame2CameraCell[1]) + " click 3");
  settle();
  click(kFrame2CameraCell[0] + kAddKeyOffset[0], kFrame2CameraCell[1] + kAddKeyOffset[1]);
  click(kBlankAt[0], kBlankAt[1]);
  const int strip_points = (kLeftEdge[2] / 2) * (kLeftEdge[3] / 2);
  ASSERT_TRUE(eventually([&] { return count(kLeftEdge, covered) > strip_points / 2; }))
      << "the camera view never came on";
  settle();
  shot("camera_view_edges");
  EXPECT_EQ(count(kLeftEdge, surround), 0) << "a band at the canvas area's left edge is not covered";
  EXPECT_EQ(count(kRightEdge, surround), 0) << "a band at the canvas area's right edge is not covered";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
