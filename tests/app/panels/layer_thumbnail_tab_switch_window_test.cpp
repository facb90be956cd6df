// The Layers panel's thumbnail across a tab switch in the real window, on a private virtual
// display: two documents whose layers have the same ids, one red and one green. From the switch
// on, the layer's row never shows the other document's picture; it shows its own once sampled.
// The switch is sent with the program stopped, followed by middle clicks on the empty part of
// the layer list, so the frames that answer input (in which no thumbnail is sampled) last long
// enough to be seen: a state, not a race. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include <X11/Xlib.h>

#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Window points: the top row's thumbnail in the Layers panel, a part of the canvas, and the
// empty part of the layer list below the rows.
constexpr std::array<int, 4> kSwitchThumb{1054, 237, 16, 16};
constexpr std::array<int, 4> kSwitchCanvas{400, 200, 500, 400};
constexpr std::array<int, 2> kSwitchEmptyList{1120, 380};

struct SwitchColour {
  int r, g, b;
};
constexpr SwitchColour kSwitchRed{200, 0, 0}, kSwitchGreen{0, 200, 0};

struct LayerThumbnailTabSwitchWindow : test::ProgramWindow {
  LayerThumbnailTabSwitchWindow() : ProgramWindow("quoril-thumbnail-tab-switch") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  int points(Display* d, const std::array<int, 4>& rect, SwitchColour c) {
    return test::count_window_points(d, window, rect, [&](int r, int g, int b) {
      return std::abs(r - c.r) < 24 && std::abs(g - c.g) < 24 && std::abs(b - c.b) < 24;
    });
  }
  // Sends `switch_input` and the clicks after it in one batch, then watches until the canvas
  // and the thumbnail both show `to`. False (with a screenshot) when a look showed the canvas
  // gone from `from` while the thumbnail still showed it.
  bool switch_shows_no_other_picture(Display* d, const std::string& switch_input, SwitchColour from, SwitchColour to,
                                     const std::string& name) {
    const std::string clicks = " mousemove --window " + window + " " + std::to_string(kSwitchEmptyList[0]) + " " +
                               std::to_string(kSwitchEmptyList[1]) + " click --repeat 40 --delay 0 2";
    ::kill(program->pid, SIGSTOP);
    test::run(display.name, "xdotool " + switch_input + clicks);
    ::kill(program->pid, SIGCONT);
    bool mixed = false;
    const bool shown = eventually([&] {
      const int canvas_from = points(d, kSwitchCanvas, from), thumb_from = points(d, kSwitchThumb, from);
      if (canvas_from < 20 && thumb_from > 20 && !mixed) {
        mixed = true;
        shot(name + "_other_picture");
      }
      return points(d, kSwitchCanvas, to) > 20000 && points(d, kSwitchThumb, to) > 40;
    });
    shot(name);
    EXPECT_TRUE(shown) << name << ": the switched-to document and its thumbnail never showed";
    return !mixed;
  }
};

TEST_F(LayerThumbnailTabSwitchWindow, TheLayerRowNeverShowsTheOtherTabsPicture) {
  const auto red = folder.path / "two.quoril";
  const auto green = folder.path / "one.quoril";
  test::write_solid_document(red, 600, 600, kSwitchRed.r, kSwitchRed.g, kSwitchRed.b);
  test::write_solid_document(green, 600, 600, kSwitchGreen.r, kSwitchGreen.g, kSwitchGreen.b);
  program = std::make_unique<test::Program>(display.name, std::vector<std::string>{red.string(), green.string()});
  window = program->window();
  ASSERT_FALSE(window.empty()) << "the main window never appeared";
  Display* d = XOpenDisplay(display.name.c_str());
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(eventually([&] { return points(d, kSwitchCanvas, kSwitchGreen) > 20000 && points(d, kSwitchThumb, kSwitchGreen) > 40; }))
      << "the green document and its thumbnail never showed";
  settle();
  const auto tabs = test::document_tab_row();
  ASSERT_TRUE(tabs);
  const int tab_y = static_cast<int>(tabs->center().y);
  const int first_tab_x = static_cast<int>(tabs->min.x + 24);
  const std::string tab_click =
      "mousemove --window " + window + " " + std::to_string(first_tab_x) + " " + std::to_string(tab_y) + " click 1";

  // To red with the tab bar, back to green with the keyboard, and to red again with it.
  EXPECT_TRUE(switch_shows_no_other_picture(d, tab_click, kSwitchGreen, kSwitchRed, "tab_bar_to_red"))
      << "the red document's layer showed the green document's thumbnail";
  settle();
  EXPECT_TRUE(switch_shows_no_other_picture(d, "key --clearmodifiers ctrl+Next", kSwitchRed, kSwitchGreen, "keyboard_to_green"))
      << "the green document's layer showed the red document's thumbnail";
  settle();
  EXPECT_TRUE(switch_shows_no_other_picture(d, "key --clearmodifiers ctrl+Prior", kSwitchGreen, kSwitchRed, "keyboard_to_red"))
      << "the red document's layer showed the green document's thumbnail";
  XCloseDisplay(d);
}

}  // namespace
}  // namespace quoril
