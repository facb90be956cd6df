// The timeline and the tool strip as an artist meets them in the real window (a private
// virtual display, synthetic input): Period held down steps through the frames with the
// keyboard's own repeat; the frame grid follows the playhead after End and while playing, and
// stays where the artist scrolled it; a click on the tool already in use opens no flyout, so
// the next drag on the canvas does what the tool does. Set QUORIL_TEST_SHOTS to a folder to
// keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <thread>

#include "animation/timeline.h"
#include "app/app.h"
#include "app/app_fixture.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;

constexpr std::uint32_t kFollowFrames = 360;
// Window points (1280 x 800): the canvas page of the 512 x 256 document; the ruler's band
// where the current frame's pill shows (below the range flags, above the ready-frames line),
// across the whole grid; the grid, for the wheel; an empty spot of the timeline panel.
constexpr std::array<int, 4> kFollowPage{380, 110, 560, 300};
constexpr std::array<int, 4> kFollowPillBand{196, 543, 1070, 7};
constexpr std::array<int, 2> kFollowGrid{700, 580};
constexpr std::array<int, 2> kFollowBlank{900, 700};

// A 512 x 256 red document of 360 frames whose layer is keyed to slide half the canvas to the
// right from the first frame to the last: the red left on the page tells the frame.
void write_follow_animation(const std::filesystem::path& path) {
  test::FakeApp fake;
  App& app = fake.app;
  test::write_solid_document(path, 512, 256, 230, 20, 20);
  open_path(app, path, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  LoadedDocument& doc = app.live->content;
  Timeline& t = doc.timeline;
  t.frame_count = kFollowFrames;
  t.current_frame = 0;
  LayerKeyTrack& track = t.transform_tracks[doc.layers_state.layers[doc.layers_state.active_layer].id];
  track.channels[0] = {{0, ChannelKey{0.0f, KeyInterpolation::Linear}},
                       {kFollowFrames - 1, ChannelKey{0.5f, KeyInterpolation::Linear}}};
  app.live->side_changes = true;
  test::save_in_place(app);
}

struct TimelineFollowWindow : test::ProgramWindow {
  TimelineFollowWindow() : ProgramWindow("quoril-timeline-follow") {}
  Display* x = nullptr;

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "long.quoril";
    ASSERT_NO_FATAL_FAILURE(write_follow_animation(path));
    start_with(path);
    x = XOpenDisplay(display.name.c_str());
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(eventually([&] { return red() > 1000; })) << "the red page shows";
    click(kFollowBlank[0], kFollowBlank[1]);
  }
  void TearDown() override {
    if (x) XCloseDisplay(x);
  }
  int red() {
    return test::count_window_points(x, window, kFollowPage, [](int r, int g, int b) { return r > 180 && g < 80 && b < 80; });
  }
  // The current frame's pill on the ruler, in the accent colour, where the grid shows it.
  int pill() {
    return test::count_window_points(x, window, kFollowPillBand, [](int r, int g, int b) { return b > r + 60 && g > r + 60; });
  }
  // The red on the page stands still (the frame has been drawn).
  int steady_red() {
    int last = -1, now = red();
    for (int i = 0; i < 20 && now != last; ++i) {
      std::this_thread::sleep_for(150ms);
      last = now;
      now = red();
    }
    return now;
  }
};

// The red shrinks in proportion to the frame: a 4 s hold of Period, at any repeat rate the X
// server keeps after its 1.5 s repeat delay, moves well past frame 10 (one step per press
// would stop at frame 2).
TEST_F(TimelineFollowWindow, AHeldPeriodStepsThroughTheFrames) {
  const int first = steady_red();
  test::run(display.name, "xdotool keydown period sleep 4 keyup period");
  settle();
  const int held = steady_red();
  shot("follow_after_held_period");
  key("End");
  const int last = steady_red();
  ASSERT_LT(last, first - 200) << "the last frame shows less red";
  const double frame = double(first - held) / double(first - last) * (kFollowFrames - 1);
  EXPECT_GT(frame, 10) << "red " << first << " at the first frame, " << held << " after the hold, " << last << " at the last";
}

// End brings the last frame's column into view; the artist's scroll back to the start stays
// while the playhead rests; playing, the view turns pages with the playhead.
TEST_F(TimelineFollowWindow, TheGridFollowsThePlayhead) {
  ASSERT_TRUE(eventually([&] { return pill() > 10; })) << "frame 1's pill shows";
  key("End");
  EXPECT_TRUE(eventually([&] { return pill() > 10; })) << "the last frame's column scrolled into view";
  shot("follow_after_end");

  // The wheel (with Shift, sideways) scrolls the grid back to the start: it stays there.
  test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kFollowGrid[0]) + " " +
                              std::to_string(kFollowGrid[1]) + " keydown shift click --repeat 60 --delay 10 4 keyup shift");
  settle();
  std::this_thread::sleep_for(2s);
  shot("follow_artist_scrolled");
  EXPECT_LT(pill(), 5) << "the view went back to the playhead while the artist had scrolled away";

  // Home, then play: after four seconds (frame 48 or so at 12 fps) the pill is still in view.
  key("Home");
  key("Return");
  std::this_thread::sleep_for(5s);
  int shown = 0, samples = 0;
  for (; samples < 10; ++samples) {
    shown += pill() > 10 ? 1 : 0;
    std::this_thread::sleep_for(300ms);
  }
  shot("follow_playing");
  key("Return");
  EXPECT_GE(shown, 8) << "the playhead's column showed in " << shown << " of " << samples << " samples while playing";
}

// Rect Select, a group's face on the tool strip, clicked once to choose it and again while it
// is in use: the second click opens no flyout, so the drag that follows on the canvas makes a
// selection (its outline shows over the red page) instead of only closing a flyout.
TEST_F(TimelineFollowWindow, AClickOnTheToolInUseLeavesTheNextDragToTheCanvas) {
  constexpr std::array<int, 2> kFollowRectSelect{20, 384};
  const auto outline = [&] {
    return test::count_window_points(x, window, kFollowPage, [](int r, int g, int b) {
      return (r < 90 && g < 90 && b < 90) || (r > 200 && g > 200 && b > 200);
    });
  };
  ASSERT_EQ(outline(), 0) << "the page starts all red";
  click(kFollowRectSelect[0], kFollowRectSelect[1]);
  click(kFollowRectSelect[0], kFollowRectSelect[1]);
  shot("tool_clicked_twice");
  drag(450, 160, 800, 360);
  shot("tool_then_dragged");
  EXPECT_TRUE(eventually([&] { return outline() > 40; })) << "no selection outline after the drag: " << outline();
}

}  // namespace
}  // namespace quoril
