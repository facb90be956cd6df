// The timeline's frame menu and transport controls as a user meets them in the real window
// (a private virtual display, synthetic input): a secondary click on a frame cell duplicates
// or deletes that frame, each one undo step; the Paper toggle hides and shows the paper
// under every frame (undoable); Once plays to the last frame and stops there; the onion
// skin's settings open below their button. The canvas is read back from the window. Set
// QUORIL_TEST_SHOTS to a folder to keep screenshots.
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
// and the New Document dialog's Create button; the transport bar's controls; the timeline
// grid's first column and the row of the layer above the paper; an empty spot of the panel.
constexpr std::array<int, 2> kAnimationPreset{76, 396};
constexpr std::array<int, 2> kNewCanvas{134, 130};
constexpr std::array<int, 2> kCreate{787, 570};
constexpr int kBarY = 484;
constexpr int kOnceX = 390, kOnionSettingsX = 623, kPaperX = 672, kNewFrameX = 750;
constexpr int kFirstColumnX = 172, kColumnWidth = 24, kLayerRowY = 540;
constexpr std::array<int, 2> kTimelineBlank{640, 650};
// The frame menu's entries below the point it opened at.
constexpr int kMenuDuplicateDy = 16, kMenuDeleteDy = 92;
constexpr std::array<int, 4> kStroke{540, 200, 720, 350};
constexpr std::array<int, 4> kPage{480, 150, 360, 250};  // x, y, width, height

struct TimelineControlsWindow : test::ProgramWindow {
  TimelineControlsWindow() : ProgramWindow("quoril-timeline-controls") {}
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
  int count(const std::function<bool(int, int, int)>& match) {
    const Window w = std::stoul(window);
    XImage* image = XGetImage(x, w, kPage[0], kPage[1], kPage[2], kPage[3], AllPlanes, ZPixmap);
    if (!image) return -1;
    int n = 0;
    for (int py = 0; py < kPage[3]; py += 2)
      for (int px = 0; px < kPage[2]; px += 2) {
        const unsigned long p = XGetPixel(image, px, py);
        n += match((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF) ? 1 : 0;
      }
    XDestroyImage(image);
    return n;
  }
  int ink() { return count([](int r, int g, int b) { return r < 70 && g < 70 && b < 70; }); }
  int white() { return count([](int r, int g, int b) { return r > 245 && g > 245 && b > 245; }); }
  int cell_x(int frame) const { return kFirstColumnX + frame * kColumnWidth; }
  // A secondary click on the frame's cell of the layer row opens the frame menu there; the
  // entry `dy` below it is chosen.
  void frame_menu(int frame, int dy) {
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(cell_x(frame)) + " " +
                          std::to_string(kLayerRowY) + " click 3");
    settle();
    shot("timeline_frame_menu");
    click(cell_x(frame) + 40, kLayerRowY + dy);
  }
};

TEST_F(TimelineControlsWindow, FrameMenuPaperAndPlayOnce) {
  click(kAnimationPreset[0], kAnimationPreset[1]);
  click(kNewCanvas[0], kNewCanvas[1]);
  std::this_thread::sleep_for(500ms);
  click(kCreate[0], kCreate[1]);
  ASSERT_TRUE(eventually([&] { return white() > 20000; })) << "the white page of a new canvas shows";

  // Frame 2 gets a stroke on a new layer above the paper.
  click(kNewFrameX, kBarY);
  drag(kStroke[0], kStroke[1], kStroke[2], kStroke[3]);
  ASSERT_TRUE(eventually([&] { return ink() > 40; })) << "the stroke shows on frame 2";
  const int stroke = ink();

  // Duplicate Frame on frame 2: frame 3 carries a copy of the stroke.
  frame_menu(1, kMenuDuplicateDy);
  click(kTimelineBlank[0], kTimelineBlank[1]);
  key("End");
  EXPECT_TRUE(eventually([&] { return ink() > stroke / 2; })) << "the duplicate shows the stroke";
  shot("timeline_duplicated");

  // Delete Frame on frame 3, then on frame 2: only the blank first frame is left.
  frame_menu(2, kMenuDeleteDy);
  frame_menu(1, kMenuDeleteDy);
  click(kTimelineBlank[0], kTimelineBlank[1]);
  key("End");
  EXPECT_TRUE(eventually([&] { return ink() == 0; })) << "no frame with the stroke is left";
  shot("timeline_deleted");
  // One undo brings back one frame: the stroke's.
  key("ctrl+z");
  click(kTimelineBlank[0], kTimelineBlank[1]);
  key("End");
  EXPECT_TRUE(eventually([&] { return ink() > stroke / 2; })) << "undo brings back the deleted frame";

  // The paper goes away under every frame, and comes back with undo.
  const int page = white();
  click(kPaperX, kBarY);
  EXPECT_TRUE(eventually([&] { return white() < page / 2; })) << "the paper is hidden";
  shot("timeline_paper_hidden");
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return white() > page * 9 / 10; })) << "undo shows the paper again";

  // Once: playing from the first frame ends on the last one and stays there.
  click(kOnceX, kBarY);
  key("Home");
  EXPECT_TRUE(eventually([&] { return ink() == 0; })) << "the first frame is blank";
  key("Return");
  EXPECT_TRUE(eventually([&] { return ink() > stroke / 2; })) << "playback reaches the last frame";
  std::this_thread::sleep_for(1s);  // twelve frame times at 12 fps
  EXPECT_GT(ink(), stroke / 2) << "playback stopped on the last frame instead of looping";
  shot("timeline_played_once");

  // The onion skin settings open below their button.
  click(kOnionSettingsX, kBarY);
  shot("timeline_onion_settings");
  key("Escape");
}

}  // namespace
}  // namespace quoril
