// An adjustment layer as a user makes it in the real window, on a private virtual display with
// synthetic input (xdotool): Layer > New > New Adjustment Layer > Hue / Saturation opens its
// window, and turning the hue changes the composite below it (red to green) while the layer
// below keeps its own pixels; one Undo takes the setting back. The canvas is read back from
// the screen. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run;
using test::Screen;

// Window points: the Layer menu, its New submenu, the New Adjustment Layer entry and its Hue /
// Saturation entry (each reached by moving along the open menus), and the Hue slider's handle
// in the adjustment window (0°, the middle of the track).
using test::kLayerMenu;
constexpr std::array<int, 2> kNewEntry{150, 42};
constexpr std::array<int, 2> kNewEntryRight{280, 42};
constexpr std::array<int, 2> kAdjustmentEntry{310, 150};
constexpr std::array<int, 2> kAdjustmentEntryRight{460, 150};
constexpr std::array<int, 2> kHueSaturationEntry{460, 222};
constexpr std::array<int, 2> kHueHandle{662, 302};
constexpr std::array<int, 2> kColorLookupEntry{460, 294};
constexpr std::array<int, 2> kLoadLutButton{530, 373};

struct AdjustmentLayerWindow : test::ProgramWindow {
  AdjustmentLayerWindow() : ProgramWindow("quoril-adjustment-layer-window") {}

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "red.quoril";
    test::write_solid_document(path, 256, 256, 255, 0, 0);
    start_with(path);
  }
  void move_to(const std::array<int, 2>& at) {
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(at[0]) + " " + std::to_string(at[1]));
    std::this_thread::sleep_for(300ms);
  }
};

TEST_F(AdjustmentLayerWindow, HueSaturationTurnsTheCompositeBelowIt) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  auto red = [&] { return screen.count(255, 0, 0); };
  ASSERT_TRUE(eventually([&] { return red() > 1000; })) << "the red canvas shows";

  click(kLayerMenu[0], kLayerMenu[1]);
  for (const auto& at : {kNewEntry, kNewEntryRight, kAdjustmentEntry, kAdjustmentEntryRight, kHueSaturationEntry})
    move_to(at);
  run(display.name, "xdotool click 1");
  settle();
  std::this_thread::sleep_for(500ms);
  shot("adjustment_open");
  const int before = red();
  ASSERT_GT(before, 1000) << "a new adjustment layer leaves the picture as it was";

  // About a third of the way round: red becomes a green (only the layer's thumbnail in the
  // layers panel stays red).
  run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kHueHandle[0]) + " " +
                        std::to_string(kHueHandle[1]) + " sleep 0.3 mousedown 1 sleep 0.2");
  for (int dx = 10; dx <= 60; dx += 10)
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kHueHandle[0] + dx) + " " +
                          std::to_string(kHueHandle[1]) + " sleep 0.1");
  run(display.name, "xdotool mouseup 1");
  settle();
  EXPECT_TRUE(eventually([&] { return red() < before / 10; }))
      << "the hue turns the composite below the adjustment layer";
  shot("adjustment_hue");

  click(200, 450);  // the main window takes the keyboard (a click on a panel paints nothing)
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return red() > before * 9 / 10; })) << "one Undo takes the setting back";
  shot("adjustment_undone");
}

// Layer > New > New Adjustment Layer > Color Lookup, then Load 3D LUT… in its window: the
// file chosen in the open panel swaps red and blue below the layer, and one Undo brings the
// table from before back.
TEST_F(AdjustmentLayerWindow, ALoadedCubeRecolorsTheCompositeAndUndoes) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  auto red = [&] { return screen.count(255, 0, 0); };
  auto blue = [&] { return screen.count(0, 0, 255); };
  ASSERT_TRUE(eventually([&] { return red() > 1000; })) << "the red canvas shows";
  const auto cube = folder.path / "swap.cube";
  std::ofstream(cube) << "LUT_3D_SIZE 2\n0 0 0\n0 0 1\n0 1 0\n0 1 1\n1 0 0\n1 0 1\n1 1 0\n1 1 1\n";

  click(kLayerMenu[0], kLayerMenu[1]);
  for (const auto& at : {kNewEntry, kNewEntryRight, kAdjustmentEntry, kAdjustmentEntryRight, kColorLookupEntry})
    move_to(at);
  shot("lookup_menu");
  run(display.name, "xdotool click 1");
  settle();
  shot("lookup_open");
  const int before = red();
  ASSERT_GT(before, 1000) << "the identity table leaves the picture as it was";

  click(kLoadLutButton[0], kLoadLutButton[1]);
  ASSERT_TRUE(answer_file_panel("Load 3D LUT", cube)) << "the button asks for a .cube file";
  settle();
  EXPECT_TRUE(eventually([&] { return blue() > before * 9 / 10; })) << "the loaded table swaps red and blue";
  shot("lookup_loaded");

  // The closed panel leaves the keyboard nowhere (the display has no window manager).
  run(display.name, "xdotool windowfocus --sync " + window);
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return red() > before * 9 / 10; })) << "one Undo takes the table back";
  shot("lookup_undone");
}

}  // namespace
}  // namespace quoril
