// A tab in the real window, on a private virtual display: a canvas newly shown keeps the canvas
// area as it was until its first look lands, never its undrawn field; brought back to the front,
// a canvas composited whole before it went to the background shows whole at once. The first
// looks are held (QUORIL_HOLD_COARSE_PICTURE) while a file the test owns exists, so a canvas
// that showed before its look would stay grey for as long as its tiles stand aside for it: a
// state, not a race. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_fixture.h"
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
  Look look(Display* d) {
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
};

TEST_F(TabReturnWindow, ANewTabWaitsForItsFirstLookAndOneBroughtBackShowsWholeAtOnce) {
  // 12 x 12 tiles each: more under the fitted view than a new canvas draws before it shows.
  const auto red = folder.path / "two.quoril";
  const auto green = folder.path / "one.quoril";
  test::write_solid_document(red, 3000, 3000, 200, 0, 0);
  test::write_solid_document(green, 3000, 3000, 0, 200, 0);
  const auto hold = folder.path / "hold";
  program = std::make_unique<test::Program>(display.name, std::vector<std::string>{red.string(), green.string()},
                                            std::vector<std::pair<std::string, std::string>>{
                                                {"QUORIL_HOLD_COARSE_PICTURE", hold.string()}});
  window = program->window();
  ASSERT_FALSE(window.empty()) << "the main window never appeared";
  Display* d = XOpenDisplay(display.name.c_str());
  ASSERT_NE(d, nullptr);
  const auto whole = [&](int Look::*colour) {
    const Look l = look(d);
    return l.*colour > 20000 && l.undrawn < 20;
  };
  ASSERT_TRUE(eventually([&] { return whole(&Look::green); })) << "the green document never showed whole";
  ASSERT_TRUE(at_rest()) << "the green canvas never finished compositing";
  ASSERT_TRUE(eventually([&] { return title().find("(2/2)") != std::string::npos; })) << title();
  const auto tabs = test::document_tab_row();
  ASSERT_TRUE(tabs);
  const int tab_y = static_cast<int>(tabs->center().y);
  const int first_tab_x = static_cast<int>(tabs->min.x + 24);
  const int second_tab_x = first_tab_x + 44;  // the tabs are as wide as their short names (as for "two" and "one")

  // From here a canvas's first look waits: the red one, newly made, is not shown until its
  // tiles stop standing aside for it, and then shows them as they come, never the undrawn field
  // alone.
  std::ofstream(hold).put('1');
  const auto click_now = [&](int x) {
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                                std::to_string(tab_y) + " click 1");
  };
  click_now(first_tab_x);
  Look bare;
  const bool red_shown = eventually([&] {
    const Look l = look(d);
    if (l.red == 0 && l.undrawn > bare.undrawn) bare = l;
    return whole(&Look::red);
  });
  shot("tab_return_red");
  ASSERT_TRUE(red_shown) << "the red document never showed whole";
  EXPECT_LT(bare.undrawn, 20) << "the red canvas showed its undrawn field (" << bare.undrawn
                              << " points) before any of its picture";
  ASSERT_TRUE(at_rest()) << "the red canvas never finished compositing";

  // Back to green: every look from the click shows the red canvas still or the green one whole.
  click_now(second_tab_x);
  Look worst;
  const bool shown = eventually([&] {
    const Look l = look(d);
    if (l.red < 20 && l.undrawn > worst.undrawn) worst = l;
    return l.green > 20000 && l.undrawn < 20;
  });
  shot("tab_return_green");
  EXPECT_TRUE(shown) << "the green document never came back whole";
  EXPECT_LT(worst.undrawn, 20) << "the green canvas showed undrawn (" << worst.undrawn << " points, "
                               << worst.green << " green) before it was whole";
  std::filesystem::remove(hold);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace quoril
