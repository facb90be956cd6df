// The commands as a user reaches them in the real window, on a private virtual display with
// synthetic input (xdotool): the command palette opened with Ctrl+K runs Undo on the
// document's saved history, and View > Zoom > + makes the canvas larger. The canvas is read
// back from the screen. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "app/app_fixture.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_native.h"
#include "records/doc_file.h"
#include "records/layer_records.h"
#include "document/blend_mode.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::PrivateDisplay;
using test::Program;
using test::run;

// A 256 x 256 blue document whose saved history holds one undo step that paints it red.
void write_document_with_history(const std::filesystem::path& path) {
  DocFile doc = test::blank_doc_file(256, 256);
  LayerData layer;
  layer.id = 0;
  layer.name = "Layer 1";
  layer.tiles.push_back(test::solid_tile_blob(0, 0, 255));
  doc.layers.push_back(std::move(layer));
  doc.active_layer = 0;
  SavedTilesChanged step;
  step.layer_id = 0;
  step.tiles.emplace_back(0, test::solid_tile_blob(255, 0, 0));
  doc.history.undo.push_back(std::move(step));
  test::write_doc_file(path, std::move(doc));
}

using test::eventually;
using test::Screen;

struct CommandWindow : test::ProgramWindow {
  CommandWindow() : ProgramWindow("quoril-command-window") {}

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "history.quoril";
    write_document_with_history(path);
    start_with(path);
  }
};

TEST_F(CommandWindow, ThePaletteRunsUndoOnTheSavedHistory) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 100; })) << "the blue canvas shows";
  click(200, 450);  // the window takes the keyboard (on a panel: a click on the canvas paints)
  const int canvas = screen.count(0, 0, 255);
  key("ctrl+k");
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) < canvas; })) << "the palette covers the canvas";
  run(display.name, "xdotool type --delay 60 undo");
  settle();  // the palette has filtered its list by what was typed
  shot("palette_undo");
  key("Return");
  EXPECT_TRUE(eventually([&] { return screen.count(255, 0, 0) > 100; })) << "Undo put the red tile back";
  shot("after_undo");
  // The blue tile is gone; the Color panel's wheel keeps its own few blue points.
  EXPECT_LT(screen.count(0, 0, 255), canvas / 10) << canvas;
}

// A 256 x 256 document of two solid layers, the top one active, at `opacity` in `mode`.
void write_two_layers(const std::filesystem::path& path, std::array<std::uint8_t, 3> below,
                      std::array<std::uint8_t, 3> top, float opacity, BlendMode mode) {
  DocFile doc = test::blank_doc_file(256, 256);
  for (std::uint64_t id : {0, 1}) {
    const auto& c = id == 0 ? below : top;
    LayerData layer;
    layer.id = id;
    layer.name = id == 0 ? "Below" : "Top";
    layer.tiles.push_back(test::solid_tile_blob(c[0], c[1], c[2]));
    layer.opacity = id == 0 ? 1.0f : opacity;
    layer.blend = id == 0 ? 0 : layer_blend_index(std::uint32_t(mode));
    doc.layers.push_back(std::move(layer));
  }
  doc.active_layer = 1;
  test::write_doc_file(path, std::move(doc));
}

// A blue document under a red layer at half opacity: purple, (188, 0, 188) mixed in linear
// light, (128, 0, 128) on the stored values.
struct MixingWindow : test::ProgramWindow {
  MixingWindow() : ProgramWindow("quoril-mixing-window") {}

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "mixing.quoril";
    write_two_layers(path, {0, 0, 255}, {255, 0, 0}, 0.5f, BlendMode::Normal);
    start_with(path);
  }
};

TEST_F(MixingWindow, ThePaletteMixesOnTheStoredValuesAndUndoMixesInLinearLightAgain) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(188, 0, 188) > 100; })) << "the canvas shows linear purple";
  click(200, 450);  // the window takes the keyboard
  const int linear = screen.count(188, 0, 188);
  key("ctrl+k");
  run(display.name, "xdotool type --delay 60 'mix colors on stored'");
  settle();  // the palette has filtered its list by what was typed
  shot("palette_mixing");
  key("Return");
  EXPECT_TRUE(eventually([&] { return screen.count(128, 0, 128) > linear / 2; })) << "the canvas mixes on stored values";
  shot("mixing_stored");
  EXPECT_LT(screen.count(188, 0, 188), linear / 10);
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return screen.count(188, 0, 188) > linear / 2; })) << "Undo mixes in linear light again";
  shot("mixing_undone");
  EXPECT_LT(screen.count(128, 0, 128), linear / 10);
}

// A layer in Difference, (60, 150, 230) over (200, 90, 30): with the mode on the encoded colour
// (140, 60, 200), on the linear values (193, 124, 228).
struct LinearModesWindow : test::ProgramWindow {
  LinearModesWindow() : ProgramWindow("quoril-linear-modes-window") {}

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "modes.quoril";
    write_two_layers(path, {200, 90, 30}, {60, 150, 230}, 1.0f, BlendMode::Difference);
    start_with(path);
  }
};

TEST_F(LinearModesWindow, ThePaletteTakesTheModesToLinearValuesAndUndoTakesThemBack) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(140, 60, 200) > 100; })) << "the mode on the encoded colour";
  click(200, 450);  // the window takes the keyboard
  const int encoded = screen.count(140, 60, 200);
  key("ctrl+k");
  run(display.name, "xdotool type --delay 60 'blend modes on linear'");
  settle();  // the palette has filtered its list by what was typed
  key("Return");
  EXPECT_TRUE(eventually([&] { return screen.count(193, 124, 228) > encoded / 2; })) << "the mode on linear values";
  shot("modes_linear");
  EXPECT_LT(screen.count(140, 60, 200), encoded / 10);
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return screen.count(140, 60, 200) > encoded / 2; })) << "Undo takes the mode back";
  EXPECT_LT(screen.count(193, 124, 228), encoded / 10);
}

TEST_F(CommandWindow, TheKeyboardShortcutsWindowClosesOnEscape) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 100; })) << "the blue canvas shows";
  click(200, 450);  // the window takes the keyboard (on a panel: a click on the canvas paints)
  const int canvas = screen.count(0, 0, 255);
  key("ctrl+k");
  run(display.name, "xdotool type --delay 60 'keyboard shortcuts'");
  settle();
  key("Return");
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) < canvas * 9 / 10; })) << "the Keyboard Shortcuts window covers the canvas";
  shot("shortcuts_open");
  key("Escape");
  EXPECT_TRUE(eventually([&] { return screen.count(0, 0, 255) >= canvas * 99 / 100; })) << "Escape closed the window";
  shot("shortcuts_closed");
}

// Menus opened while Keyboard Shortcuts is up draw above it: View > Show's submenu lies over
// the window's left edge, and its cyan check boxes show there, in front of the window.
TEST_F(CommandWindow, MenusOpenedOverTheKeyboardShortcutsWindowDrawAboveIt) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 100; })) << "the blue canvas shows";
  click(200, 450);
  const int canvas = screen.count(0, 0, 255);
  key("ctrl+k");
  run(display.name, "xdotool type --delay 60 'keyboard shortcuts'");
  settle();
  key("Return");
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) < canvas * 9 / 10; })) << "the Keyboard Shortcuts window opens";
  click(600, 118);  // the window's own text: it has the focus when the menu opens
  // The Shortcuts window spans x 420 to 860 at this size; Show's submenu opens at x 413 with
  // its check boxes at x 422 to 445, over the window's left edge.
  const std::array<int, 4> boxes{422, 140, 24, 230};
  const auto cyan = [&] {
    return test::count_window_points(screen.display, window, boxes, [](int r, int g, int b) {
      return r < 90 && g > 190 && b > 220;
    });
  };
  ASSERT_EQ(cyan(), 0) << "the Shortcuts window's edge holds no check box before the menu opens";
  run(display.name, "xdotool mousemove --window " + window + " 251 14");
  settle_or_drawing();
  run(display.name, "xdotool click 1");
  settle_or_drawing();
  run(display.name, "xdotool mousemove --window " + window + " 300 150");
  settle_or_drawing();
  EXPECT_TRUE(eventually([&] { return cyan() > 10; })) << "View > Show's submenu is hidden under the Shortcuts window";
  shot("menu_over_shortcuts");
}

TEST_F(CommandWindow, ViewZoomInMakesTheCanvasLarger) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  // An open menu keeps drawing, so the clicks wait for frames drawn since rather than for an
  // idle program; the screen checks after each say whether it did what it should.
  const auto click_menu = [&](int x, int y) {
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    settle_or_drawing();
    run(display.name, "xdotool click 1");
    settle_or_drawing();
  };
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 100; })) << "the blue canvas shows";
  // Each menu is waited for: it covers part of the canvas when it opens.
  const int canvas = screen.count(0, 0, 255);
  click_menu(250, 14);  // View
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) < canvas; })) << "the View menu opens";
  shot("view_menu");
  const int with_menu = screen.count(0, 0, 255);
  click_menu(270, 77);  // Zoom
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) < with_menu; })) << "the Zoom submenu opens";
  shot("zoom_submenu");
  const int before = screen.count(0, 0, 255);
  const int backdrop = screen.count(118, 118, 121);
  const int interface = screen.count(0, 0, 255, true);
  click_menu(484, 99);  // +
  // Twice the zoom; the canvas area clips what grows past it, so the canvas covers most of
  // the backdrop beside it.
  EXPECT_TRUE(eventually([&] { return screen.count(0, 0, 255) > before && screen.count(118, 118, 121) < backdrop / 3; }));
  shot("after_zoom");
  EXPECT_GT(screen.count(0, 0, 255, true), interface / 2) << "the interface is still drawn around the canvas";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
