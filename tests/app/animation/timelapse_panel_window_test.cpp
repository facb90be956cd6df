// The Timelapse panel's Pause and Resume in the real window (a private virtual display,
// synthetic input): Record starts a recording, Pause holds it (the red recording mark turns
// grey), Resume carries it on. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

// Window points: the Timelapse tab of the right dock; a point of its panel for the wheel;
// Record at the foot of the scrolled panel; then, while recording, the status mark and Pause
// (Resume while paused).
constexpr std::array<int, 2> kTimelapseTabAt{1064, 468};
constexpr std::array<int, 2> kTimelapsePanelPointAt{1100, 650};
constexpr std::array<int, 2> kTimelapseRecordAt{1115, 728};
constexpr std::array<int, 4> kTimelapseStatusMarkRect{994, 504, 12, 12};
constexpr std::array<int, 2> kTimelapsePauseAt{1030, 579};

struct TimelapsePanelWindow : test::ProgramWindow {
  TimelapsePanelWindow() : ProgramWindow("quoril-timelapse-panel-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "plain.quoril";
    test::write_solid_document(path, 200, 200, 250, 250, 250);
    start_with(path);
  }
};

TEST_F(TimelapsePanelWindow, PauseHoldsTheRecordingAndResumeCarriesItOn) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto red_mark = [&] {
    return test::count_window_points(screen.display, window, kTimelapseStatusMarkRect,
                                     [](int r, int g, int b) { return r > 170 && g < 110 && b < 110; });
  };
  click(kTimelapseTabAt[0], kTimelapseTabAt[1]);
  test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kTimelapsePanelPointAt[0]) +
                              " " + std::to_string(kTimelapsePanelPointAt[1]) + " click --repeat 15 --delay 30 5");
  settle();
  click(kTimelapseRecordAt[0], kTimelapseRecordAt[1]);
  ASSERT_TRUE(test::eventually([&] { return red_mark() > 10; })) << "Record showed no recording mark";
  click(kTimelapsePauseAt[0], kTimelapsePauseAt[1]);
  EXPECT_TRUE(test::eventually([&] { return red_mark() == 0; })) << "Pause left the recording running";
  shot("timelapse_paused");
  click(kTimelapsePauseAt[0], kTimelapsePauseAt[1]);
  EXPECT_TRUE(test::eventually([&] { return red_mark() > 10; })) << "Resume left the recording paused";
  shot("timelapse_resumed");
  EXPECT_EQ(program->terminate(), 0);
}

// A fill over a large canvas runs on a worker with its progress and Cancel shown. Record
// pressed meanwhile starts the recording at once: the window does not wait for the fill, and
// the fill's Cancel still stops it with the canvas as it was.
struct TimelapseDuringFillWindow : test::ProgramWindow {
  TimelapseDuringFillWindow() : ProgramWindow("quoril-timelapse-fill-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "large.quoril";
    test::write_solid_document(path, kFillSide, kFillSide, 250, 250, 250);
    std::ofstream(hold).put('1');
    start_with(path, {{"QUORIL_HOLD_FILL", hold.string()}});
  }
  static constexpr std::uint32_t kFillSide = 8192;
  // The fill waits after its first region while this file exists (or until it is cancelled),
  // so "the fill still runs" is a state the test waits for, not a race with the machine's pace.
  std::filesystem::path hold = folder.path / "hold";
};

// The canvas's middle, and Cancel in the fill's progress window over it.
constexpr std::array<int, 2> kCanvasMiddleAt{660, 420};
constexpr std::array<int, 4> kCanvasMiddleRect{640, 400, 40, 40};
constexpr std::array<int, 2> kFillCancelAt{813, 330};
constexpr std::array<int, 4> kFillWindowRect{540, 280, 200, 20};

TEST_F(TimelapseDuringFillWindow, RecordPressedDuringALongFillLeavesTheFillsCancelWorking) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto paper = [&] {
    return test::count_window_points(screen.display, window, kCanvasMiddleRect,
                                     [](int r, int g, int b) { return r > 240 && g > 240 && b > 240; });
  };
  const auto red_mark = [&] {
    return test::count_window_points(screen.display, window, kTimelapseStatusMarkRect,
                                     [](int r, int g, int b) { return r > 170 && g < 110 && b < 110; });
  };
  // The progress window's track and title bar: dark grey over the white canvas.
  const auto fill_window = [&] {
    return test::count_window_points(screen.display, window, kFillWindowRect,
                                     [](int r, int g, int b) { return r < 60 && g < 60 && b < 60; });
  };
  ASSERT_TRUE(test::shows([&] { return paper() > 300; }, "the canvas")) << "the canvas never showed";
  click(kTimelapseTabAt[0], kTimelapseTabAt[1]);
  test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kTimelapsePanelPointAt[0]) +
                              " " + std::to_string(kTimelapsePanelPointAt[1]) + " click --repeat 15 --delay 30 5");
  settle();
  key("shift+g");
  shot("fill_tool");
  const auto at = [&](const std::array<int, 2>& p) {
    return "mousemove --window " + window + " " + std::to_string(p[0]) + " " + std::to_string(p[1]);
  };
  // The fill, held running until it is cancelled: a Record that held the window until the fill
  // landed never shows its mark, and one that lost the fill's Cancel leaves the fill running.
  test::run(display.name, "xdotool " + at(kCanvasMiddleAt) + " click 1");
  // Which way a missing progress window went decides where the fault is: a canvas still
  // paper means the Fill tool's key or the click was not taken; a filled one, that the fill
  // landed without showing its progress.
  ASSERT_TRUE(test::eventually([&] { return fill_window() > 200; }))
      << "the fill showed no progress; "
      << (paper() > 300 ? "the canvas is still paper: the fill never started" : "the canvas was filled: the fill landed first");
  shot("fill_running");
  test::run(display.name, "xdotool " + at(kTimelapseRecordAt) + " click 1");
  settle_or_drawing();
  ASSERT_TRUE(test::eventually([&] { return red_mark() > 10; })) << "Record showed no recording mark";
  shot("record_during_fill");
  ASSERT_GT(fill_window(), 200) << "the fill's progress went with Record";
  test::run(display.name, "xdotool " + at(kFillCancelAt) + " click 1");
  settle_or_drawing();
  EXPECT_TRUE(test::eventually([&] { return fill_window() == 0; })) << "Cancel left the fill running";
  settle();
  shot("fill_cancelled");
  EXPECT_GT(paper(), 300) << "the fill landed: its Cancel was not taken";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
