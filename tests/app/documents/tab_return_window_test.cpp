// A tab in the real window, on a private virtual display: a canvas newly shown keeps the canvas
// area as it was until its first look lands, never its undrawn field; a tab shown for the first
// time shows its own picture from its first frame, even while its canvas is made; brought back
// to the front, a canvas composited whole before it went to the background shows whole at once. The first
// looks are held (QUORIL_HOLD_COARSE_PICTURE) while a file the test owns exists, so a canvas
// that showed before its look would stay grey for as long as its tiles stand aside for it: a
// state, not a race. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/frame_trace.h"
#include "app/program_window.h"
#include "ui/idle_wait.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;

struct TabReturnWindow : test::ProgramWindow {
  TabReturnWindow() : ProgramWindow("quoril-tab-return-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  // What a look at the canvas area (between the docked panels) shows, in sampled points.
  struct Look {
    int red = 0, green = 0, undrawn = 0;
  };
  Look look() {
    Look l;
    const auto near = [](int v, int want) { return std::abs(v - want) < 24; };
    test::count_window_points(d, window, {360, 90, 600, 660}, [&](int r, int g, int b) {
      if (near(r, 200) && near(g, 0) && near(b, 0)) ++l.red;
      if (near(r, 0) && near(g, 200) && near(b, 0)) ++l.green;
      // The dark field a transparent canvas shows where the composite holds no picture yet.
      if (std::abs(r - 64) < 6 && std::abs(g - 64) < 6 && std::abs(b - 64) < 6) ++l.undrawn;
      return false;
    });
    return l;
  }
  std::string title() { return test::run(display.name, "xdotool getwindowname " + window); }
  // The program at rest: every tile of its canvas composited.
  bool at_rest() { return test::settle({display.pid, program->pid}, 120s); }
  // Starts the program on a red and a green document of `side` pixels square (the green one in
  // front, the red one's tab first), with `env` added, and waits until the green one shows
  // whole and has finished compositing.
  void start_red_and_green(std::uint32_t side, const std::vector<std::pair<std::string, std::string>>& env) {
    const auto red = folder.path / "two.quoril";
    const auto green = folder.path / "one.quoril";
    test::write_solid_document(red, side, side, 200, 0, 0);
    test::write_solid_document(green, side, side, 0, 200, 0);
    program = std::make_unique<test::Program>(display.name, std::vector<std::string>{red.string(), green.string()}, env);
    window = program->window();
    ASSERT_FALSE(window.empty()) << "the main window never appeared";
    d = XOpenDisplay(display.name.c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(eventually([&] { return whole(&Look::green); })) << "the green document never showed whole";
    ASSERT_TRUE(at_rest()) << "the green canvas never finished compositing";
  }
  void TearDown() override {
    if (d) XCloseDisplay(d);
  }
  Display* d = nullptr;
  // The canvas area shows the colour all over, none of it undrawn.
  bool whole(int Look::*colour) {
    const Look l = look();
    return l.*colour > 20000 && l.undrawn < 20;
  }
  // The tab row's middle and its two tabs, as wide as their short names ("two", "one").
  struct TabRow {
    int y = 0, first_x = 0, second_x = 0;
  };
  TabRow tab_row() {
    const auto tabs = test::document_tab_row();
    if (!tabs) return {};
    const int first = static_cast<int>(tabs->min.x + 24);
    return {static_cast<int>(tabs->center().y), first, first + 44};
  }
  void click_now(int x, int y) {
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                                std::to_string(y) + " click 1");
  }
  // Every sampled point of the canvas area, as a look at it shows them.
  std::vector<std::uint32_t> area_points() {
    std::vector<std::uint32_t> points;
    test::count_window_points(d, window, {360, 90, 600, 660}, [&](int r, int g, int b) {
      points.push_back(std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b));
      return false;
    });
    return points;
  }
};

TEST_F(TabReturnWindow, ANewTabWaitsForItsFirstLookAndOneBroughtBackShowsWholeAtOnce) {
  // 12 x 12 tiles each: more under the fitted view than a new canvas draws before it shows.
  const auto hold = folder.path / "hold";
  ASSERT_NO_FATAL_FAILURE(start_red_and_green(3000, {{"QUORIL_HOLD_COARSE_PICTURE", hold.string()}}));
  ASSERT_TRUE(eventually([&] { return title().find("(2/2)") != std::string::npos; })) << title();
  const TabRow tabs = tab_row();
  ASSERT_NE(tabs.y, 0);

  // From here a canvas's first look waits: the red one, newly made, is not shown until its
  // tiles stop standing aside for it, and then shows them as they come, never the undrawn field
  // alone.
  std::ofstream(hold).put('1');
  click_now(tabs.first_x, tabs.y);
  Look bare;
  const bool red_shown = eventually([&] {
    const Look l = look();
    if (l.red == 0 && l.undrawn > bare.undrawn) bare = l;
    return whole(&Look::red);
  });
  shot("tab_return_red");
  ASSERT_TRUE(red_shown) << "the red document never showed whole";
  EXPECT_LT(bare.undrawn, 20) << "the red canvas showed its undrawn field (" << bare.undrawn
                              << " points) before any of its picture";
  ASSERT_TRUE(at_rest()) << "the red canvas never finished compositing";

  // Back to green: every look from the click shows the red canvas still or the green one whole.
  click_now(tabs.second_x, tabs.y);
  Look worst;
  const bool shown = eventually([&] {
    const Look l = look();
    if (l.red < 20 && l.undrawn > worst.undrawn) worst = l;
    return l.green > 20000 && l.undrawn < 20;
  });
  shot("tab_return_green");
  EXPECT_TRUE(shown) << "the green document never came back whole";
  EXPECT_LT(worst.undrawn, 20) << "the green canvas showed undrawn (" << worst.undrawn << " points, "
                               << worst.green << " green) before it was whole";
  std::filesystem::remove(hold);
}

// A tab never shown before shows its own picture from the first frame its canvas is in front,
// never the backdrop nor the tab it replaced, while its composite texture is still being made
// (held, QUORIL_HOLD_CANVAS_TEXTURE, while a file the test owns exists, so the wait surely spans
// frames, each told in the frame trace): its first look was made while it waited in the
// background.
TEST_F(TabReturnWindow, ATabShownTheFirstTimeShowsItsPictureWhileItsCanvasIsMade) {
  const auto hold = folder.path / "hold";
  const auto frames = folder.path / "frames";
  ASSERT_NO_FATAL_FAILURE(start_red_and_green(
      4096, {{"QUORIL_HOLD_CANVAS_TEXTURE", hold.string()}, {"QUORIL_FRAME_TRACE", frames.string()}}));
  const TabRow tabs = tab_row();
  ASSERT_NE(tabs.y, 0);
  std::ofstream(hold).put('1');
  const std::size_t before = test::traced_frames(frames).size();
  click_now(tabs.first_x, tabs.y);
  const auto since_click = [&](auto&& counted) {
    const auto traced = test::traced_frames(frames);
    return std::count_if(traced.begin() + std::ptrdiff_t(std::min(before, traced.size())), traced.end(), counted);
  };
  ASSERT_TRUE(eventually([&] { return since_click([](const test::TracedFrame& f) { return f.awaits; }) > 3; }))
      << "the red canvas's texture was never awaited";
  // Every look from the click shows the green tab it left or the red one whole, and once red
  // never green again.
  bool red_seen = false, green_after_red = false;
  Look last;
  const bool red_while_made = eventually([&] {
    last = look();
    if (last.red > 20000) red_seen = true;
    if (red_seen && last.green > 20) green_after_red = true;
    return whole(&Look::red) && test::traced_frames(frames).back().awaits;
  });
  shot("tab_first_showing_waiting");
  const auto backdrops_while_made = since_click([](const test::TracedFrame& f) { return f.shown != 'c'; });
  std::filesystem::remove(hold);
  ASSERT_TRUE(red_while_made) << "while its canvas was made the new tab did not show its picture (" << last.red
                              << " red, " << last.green << " green, " << last.undrawn << " undrawn points)";
  EXPECT_EQ(backdrops_while_made, 0) << "frames showed the backdrop where the red canvas was";
  EXPECT_FALSE(green_after_red) << "the tab left showed again after the new one";
  ASSERT_TRUE(eventually([&] {
    const auto traced = test::traced_frames(frames);
    return !traced.empty() && traced.back().shown == 'c' && !traced.back().awaits && whole(&Look::red);
  })) << "the red canvas never showed whole once made";
  ASSERT_TRUE(at_rest());
  EXPECT_EQ(since_click([](const test::TracedFrame& f) { return f.shown != 'c'; }), 0)
      << "frames showed the backdrop where the red canvas was";
  shot("tab_first_showing_made");
}

// A tab brought back shows its own canvas area as it left it while its canvas is made again,
// never the backdrop: the composite texture's making is held (QUORIL_HOLD_CANVAS_TEXTURE) while
// a file the test owns exists, so the wait surely spans frames, each told in the frame trace.
// What it shows meanwhile is the picture the canvas then draws, point for point.
TEST_F(TabReturnWindow, ATabBroughtBackShowsItsOwnPictureWhileItsCanvasIsMadeAgain) {
  // Large enough that a canvas's composite is made off the window's thread.
  const auto hold = folder.path / "hold";
  const auto frames = folder.path / "frames";
  ASSERT_NO_FATAL_FAILURE(start_red_and_green(
      4096, {{"QUORIL_HOLD_CANVAS_TEXTURE", hold.string()}, {"QUORIL_FRAME_TRACE", frames.string()}}));
  const std::vector<std::uint32_t> green_left = area_points();
  const TabRow tabs = tab_row();
  ASSERT_NE(tabs.y, 0);
  click_now(tabs.first_x, tabs.y);
  ASSERT_TRUE(eventually([&] { return whole(&Look::red); })) << "the red document never showed whole";
  ASSERT_TRUE(at_rest()) << "the red canvas never finished compositing";

  std::ofstream(hold).put('1');
  const std::size_t before = test::traced_frames(frames).size();
  click_now(tabs.second_x, tabs.y);
  const auto waiting = [&] {
    const auto traced = test::traced_frames(frames);
    return std::any_of(traced.begin() + std::ptrdiff_t(std::min(before, traced.size())), traced.end(),
                       [](const test::TracedFrame& f) { return f.awaits; });
  };
  ASSERT_TRUE(eventually(waiting)) << "the green canvas's texture was never awaited";
  // Frames go on while it waits, and the screen shows them once the display has drawn them: on
  // a loaded machine a look taken at once can still find the frames before the switch there.
  // The texture stays held until the file goes, so every look here is of the waiting tab.
  ASSERT_TRUE(eventually([&] { return test::traced_frames(frames).size() > before + 3; }));
  std::vector<std::uint32_t> green_waiting;
  const bool waiting_shows_green = eventually([&] {
    green_waiting = area_points();
    return green_waiting == green_left;
  });
  shot("tab_return_waiting");
  const Look last_waiting = look();
  const auto held_now = test::traced_frames(frames);
  std::filesystem::remove(hold);
  ASSERT_TRUE(eventually([&] {
    const auto traced = test::traced_frames(frames);
    return !traced.empty() && traced.back().shown == 'c' && !traced.back().awaits && whole(&Look::green);
  })) << "the green canvas never came back";
  ASSERT_TRUE(at_rest());
  const auto traced = test::traced_frames(frames);
  const auto since = traced.begin() + std::ptrdiff_t(before);
  const auto backdrops = std::count_if(since, traced.end(), [](const auto& f) { return f.shown != 'c' && f.shown != 'h'; });
  const auto held = std::count_if(since, traced.end(), [](const auto& f) { return f.shown == 'h'; });
  EXPECT_EQ(backdrops, 0) << "frames showed the backdrop where the green canvas was (" << held << " its picture)";
  EXPECT_TRUE(waiting_shows_green) << "while its canvas was made the tab showed another picture than it left ("
                                   << last_waiting.red << " red, " << last_waiting.green << " green, "
                                   << last_waiting.undrawn << " undrawn points)";
  EXPECT_TRUE(!held_now.empty() && held_now.back().awaits)
      << "the picture was looked at after the texture was no longer held";
  EXPECT_TRUE(area_points() == green_left) << "the canvas came back unlike the picture it left";
}

}  // namespace
}  // namespace quoril
