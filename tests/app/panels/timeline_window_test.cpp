// The timeline as a user meets it in the real window (a private virtual display, synthetic
// input): a new canvas in Animation mode shows the timeline; New Frame adds a frame to draw
// on, the onion skin shows the frame before tinted, the Comma key steps back, each frame
// command is one undo step, the zoom buttons widen and reset the frame columns and Enter plays
// the frames in turn. An animated GIF imported from the File menu keeps its frames and plays.
// The canvas is read back from the window. Set QUORIL_TEST_SHOTS to a folder to keep
// screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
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
using test::shows;

// Window points (the window is 1280 x 800): the Home screen's Animation preset (which makes
// Animation the working mode), New Canvas and the New Document dialog's Create button; the
// timeline's New Frame and Onion buttons; an empty spot of the timeline panel.
constexpr std::array<int, 2> kAnimationPreset{76, 396};
constexpr std::array<int, 2> kNewCanvas{134, 130};
constexpr std::array<int, 2> kCreate{787, 570};
constexpr std::array<int, 2> kNewFrame{45, 516};
constexpr std::array<int, 2> kOnion{575, 484};
constexpr std::array<int, 2> kTimelineBlank{640, 650};
// The zoom-in button, the zoom percentage (which resets it) and the frame cells of the
// first layer row, below where the buttons' tooltips show (x, y, width, height).
constexpr std::array<int, 2> kZoomIn{398, 516};
constexpr std::array<int, 2> kZoomPercent{361, 516};
constexpr std::array<int, 4> kFrameCells{192, 555, 200, 55};
// File > Import Animation and its GIF entry.
constexpr std::array<int, 2> kFileMenu{28, 14};
constexpr std::array<int, 2> kImportAnimation{80, 313};
constexpr std::array<int, 2> kImportGif{236, 314};
// Where the stroke goes, and the part of the canvas page that is sampled.
constexpr std::array<int, 4> kStroke{540, 200, 720, 350};
constexpr std::array<int, 4> kPage{480, 150, 360, 250};  // x, y, width, height

struct TimelineWindow : test::ProgramWindow {
  TimelineWindow() : ProgramWindow("quoril-timeline-window") {}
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
  // Sampled points of the canvas page that match.
  int count(const std::function<bool(int, int, int)>& match) { return test::count_window_points(x, window, kPage, match); }
  int ink() { return count([](int r, int g, int b) { return r < 70 && g < 70 && b < 70; }); }
  int white() { return count([](int r, int g, int b) { return r > 245 && g > 245 && b > 245; }); }
  // The onion skin's tint of earlier frames: a light red.
  int red_ghost() { return count([](int r, int g, int b) { return r > 150 && r > g + 12 && r > b + 12; }); }
};

TEST_F(TimelineWindow, FramesAreAddedSteppedUndoneAndPlayed) {
  click(kAnimationPreset[0], kAnimationPreset[1]);
  click(kNewCanvas[0], kNewCanvas[1]);
  std::this_thread::sleep_for(500ms);
  click(kCreate[0], kCreate[1]);
  ASSERT_TRUE(shows([&] { return white() > 20000; }, "the new canvas")) << "the white page of a new canvas shows";
  shot("timeline_new_canvas");

  // Frame 2, on a new layer above the paper, gets a stroke.
  click(kNewFrame[0], kNewFrame[1]);
  drag(kStroke[0], kStroke[1], kStroke[2], kStroke[3]);
  ASSERT_TRUE(eventually([&] { return ink() > 40; })) << "the stroke shows on frame 2";
  const int stroke = ink();

  // Frame 3 is blank over the paper; the onion skin shows frame 2 tinted.
  click(kNewFrame[0], kNewFrame[1]);
  EXPECT_TRUE(eventually([&] { return ink() == 0 && white() > 20000; })) << "frame 3 starts blank";
  click(kOnion[0], kOnion[1]);
  EXPECT_TRUE(eventually([&] { return red_ghost() > stroke / 3; })) << "frame 2 shows through, tinted";
  EXPECT_EQ(ink(), 0);
  shot("timeline_onion");

  // Comma steps back to frame 2.
  click(kTimelineBlank[0], kTimelineBlank[1]);
  key("comma");
  EXPECT_TRUE(eventually([&] { return ink() > stroke / 2; })) << "Comma steps back to the stroke";
  shot("timeline_stepped_back");

  // Undo takes the third frame away (one step), then the stroke; Redo brings the stroke back.
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return ink() > stroke / 2; })) << "the stroke's frame stays current";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return ink() == 0; })) << "the stroke is undone";
  key("ctrl+shift+z");
  EXPECT_TRUE(eventually([&] { return ink() > stroke / 2; })) << "the stroke is redone";

  // The zoom-in button widens the frame columns; the percentage puts them back.
  const auto cells = [&] {
    return test::count_window_points(x, window, kFrameCells, [](int r, int g, int b) { return r + g + b > 150; });
  };
  const int unzoomed = cells();
  click(kZoomIn[0], kZoomIn[1]);
  EXPECT_TRUE(eventually([&] { return cells() > unzoomed + unzoomed / 10; })) << "from " << unzoomed;
  shot("timeline_zoomed");
  click(kZoomPercent[0], kZoomPercent[1]);
  EXPECT_TRUE(eventually([&] { return cells() == unzoomed; })) << "now " << cells();

  // Enter plays the two frames in turn: the stroke comes and goes.
  key("Return");
  shot("timeline_playing");
  bool blank_seen = false, stroke_seen = false;
  int least = 1 << 30, most = 0;
  EXPECT_TRUE(eventually([&] {
    const int now = ink();
    least = std::min(least, now);
    most = std::max(most, now);
    blank_seen = blank_seen || now == 0;
    stroke_seen = stroke_seen || now > stroke / 2;
    return blank_seen && stroke_seen;
  })) << "playback shows both frames; ink seen from " << least << " to " << most << " (stroke " << stroke << ")";
  key("Return");
}

// Three frames of one colour each, a quarter of a second apart: once imported, Enter plays
// them and the page takes each colour in turn.
TEST_F(TimelineWindow, AnImportedGifKeepsItsFramesAndPlays) {
  // A kept file (320x240, 25/100 s a frame, looping), so the test needs no image tool.
  const char* root = std::getenv("QUORIL_SOURCE_DIR");
  const auto gif = folder.path / "three.gif";
  std::filesystem::copy_file(std::filesystem::path(root ? root : ".") / "tests" / "app" / "panels" / "fixtures" /
                                 "three_colours.gif",
                             gif);
  ASSERT_TRUE(std::filesystem::exists(gif));
  click(kAnimationPreset[0], kAnimationPreset[1]);  // Animation becomes the working mode
  click(kFileMenu[0], kFileMenu[1]);
  hover(kImportAnimation[0] - 6, kImportAnimation[1]);
  hover(kImportAnimation[0], kImportAnimation[1]);
  hover(kImportGif[0] + 30, kImportAnimation[1]);
  hover(kImportGif[0], kImportGif[1]);
  shot("timeline_gif_menu");
  test::run(display.name, "xdotool click 1");
  ASSERT_TRUE(answer_file_panel("Import GIF as Animation Frames", gif)) << "the open panel never showed";
  // The keyboard went to the panel; without a window manager nobody gives it back.
  test::run(display.name, "xdotool windowfocus --sync " + window);
  const auto red = [&] { return count([](int r, int g, int b) { return r > 200 && g < 60 && b < 60; }); };
  const auto blue = [&] { return count([](int r, int g, int b) { return b > 200 && r < 60 && g < 60; }); };
  const auto green = [&] { return count([](int r, int g, int b) { return g > 200 && r < 60 && b < 60; }); };
  ASSERT_TRUE(eventually([&] { return red() > 2000; })) << "the first frame shows";
  shot("timeline_gif_first");
  EXPECT_EQ(blue() + green(), 0) << "one frame at a time";

  click(kTimelineBlank[0], kTimelineBlank[1]);
  key("Return");
  bool blue_shot = false, green_shot = false, red_again = false;
  EXPECT_TRUE(eventually([&] {
    if (!blue_shot && blue() > 2000) {
      blue_shot = true;
      shot("timeline_gif_second");
    }
    if (!green_shot && green() > 2000) {
      green_shot = true;
      shot("timeline_gif_third");
    }
    red_again = red_again || (green_shot && red() > 2000);
    return blue_shot && green_shot && red_again;
  })) << "playback shows the second and third frames and loops to the first (blue " << blue_shot << ", green "
      << green_shot << ")";
  key("Return");
}

}  // namespace
}  // namespace quoril
