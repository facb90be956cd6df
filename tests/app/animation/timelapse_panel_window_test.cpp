// The Timelapse panel's Pause and Resume in the real window (a private virtual display,
// synthetic input): Record starts a recording, Pause holds it (the red recording mark turns
// grey), Resume carries it on. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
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

}  // namespace
}  // namespace quoril
