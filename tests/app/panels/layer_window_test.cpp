// The layer commands as a user reaches them in the real window, on a private virtual display
// with synthetic input (xdotool): Layer > Duplicate Layer and Layer > Delete Layer change the
// canvas of the open document, and Undo brings the deleted layer back. The canvas is read
// back from the screen. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_native.h"
#include "records/doc_file.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::PrivateDisplay;
using test::Program;
using test::run;

// The document of test::write_blue_under_half_red: purple. A copy of the red layer makes it
// redder; without the red layer it is blue.

using test::eventually;
using test::Screen;

// Half red over blue, a copy of it on top, and blue alone (linear light, stored as sRGB).
constexpr std::array<std::uint8_t, 3> kPurple{188, 0, 188};
constexpr std::array<std::uint8_t, 3> kRedder{225, 0, 137};
constexpr std::array<std::uint8_t, 3> kBlue{0, 0, 255};

// Window points of the menu bar's Layer menu, its New submenu, and their entries.
using test::kLayerMenu;
constexpr std::array<int, 2> kNewLayerMenu{150, 42};
constexpr std::array<int, 2> kDuplicateItem{288, 78};
constexpr std::array<int, 2> kCloneItem{288, 96};
constexpr std::array<int, 2> kDeleteItem{167, 60};
constexpr std::array<int, 2> kNewFillMenu{292, 132};
constexpr std::array<int, 2> kSolidFillItem{441, 132};

struct LayerWindow : test::ProgramWindow {
  LayerWindow() : ProgramWindow("quoril-layer-window") {}

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "layers.quoril";
    test::write_blue_under_half_red(path);
    start_with(path);
  }
  int shows(const std::array<std::uint8_t, 3>& c, Screen& screen) { return screen.count(c[0], c[1], c[2]); }
  // Layer > New, each menu given a moment to open (they open beside the canvas, not over it).
  void open_new_layer_submenu() {
    click(kLayerMenu[0], kLayerMenu[1]);
    std::this_thread::sleep_for(800ms);
    click(kNewLayerMenu[0], kNewLayerMenu[1]);
    std::this_thread::sleep_for(800ms);
  }
};

TEST_F(LayerWindow, TheLayerMenuDuplicatesAndDeletesTheActiveLayer) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return shows(kPurple, screen) > 100; })) << "the purple canvas shows";
  const int canvas = shows(kPurple, screen);

  // Layer > New Layer > Duplicate Layer: the red shows twice over the blue.
  open_new_layer_submenu();
  shot("layer_new_submenu");
  click(kDuplicateItem[0], kDuplicateItem[1]);
  EXPECT_TRUE(eventually([&] { return shows(kRedder, screen) > canvas / 2; })) << "the copy shows";
  shot("after_duplicate");

  // Layer > Delete Layer twice: the copy goes, then the red layer; blue is left.
  for (int i = 0; i < 2; ++i) {
    click(kLayerMenu[0], kLayerMenu[1]);
    std::this_thread::sleep_for(800ms);
    click(kDeleteItem[0], kDeleteItem[1]);
    const auto& expected = i == 0 ? kPurple : kBlue;
    EXPECT_TRUE(eventually([&] { return shows(expected, screen) > canvas / 2; })) << "delete " << i + 1;
    shot("after_delete_" + std::to_string(i + 1));
  }

  // Undo puts the red layer back: one undo entry per command.
  click(200, 450);  // the window takes the keyboard (on a panel: a click on the canvas paints)
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return shows(kPurple, screen) > canvas / 2; })) << "Undo brings the red layer back";
  shot("after_undo");
}

// Layer > New > New Fill Layer > Solid Color covers the canvas with the main colour above
// the active layer, and one Undo takes it away again.
TEST_F(LayerWindow, ASolidFillLayerCoversTheCanvasUntilUndone) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return shows(kPurple, screen) > 100; })) << "the purple canvas shows";
  const int canvas = shows(kPurple, screen);

  open_new_layer_submenu();
  click(kNewFillMenu[0], kNewFillMenu[1]);
  std::this_thread::sleep_for(800ms);
  shot("fill_submenu");
  click(kSolidFillItem[0], kSolidFillItem[1]);
  EXPECT_TRUE(eventually([&] { return shows(kPurple, screen) < canvas / 10; })) << "the fill covers the purple";
  shot("after_solid_fill");

  click(200, 450);
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return shows(kPurple, screen) > canvas / 2; })) << "Undo takes the fill layer away";
}

// Layer > New > New Clone Layer shows the active layer's pixels a second time, and one Undo
// takes the clone away again.
TEST_F(LayerWindow, ACloneLayerShowsItsSourceUntilUndone) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return shows(kPurple, screen) > 100; })) << "the purple canvas shows";
  const int canvas = shows(kPurple, screen);

  open_new_layer_submenu();
  click(kCloneItem[0], kCloneItem[1]);
  EXPECT_TRUE(eventually([&] { return shows(kRedder, screen) > canvas / 2; })) << "the clone shows the red layer";
  shot("after_clone");

  click(200, 450);
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return shows(kPurple, screen) > canvas / 2; })) << "Undo takes the clone away";
}

}  // namespace
}  // namespace quoril
