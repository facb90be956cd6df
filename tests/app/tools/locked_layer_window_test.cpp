// A drag of a drawing tool on a locked active layer in the real window, on a private virtual
// display with synthetic input (xdotool): nothing is drawn and the status bar says why, for
// the Rectangle of Illustration and the Rectangle of Vector mode alike. The status shows in
// the window's title too, where the test reads it. Set QUORIL_TEST_SHOTS to a folder to keep
// screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kLockedSide = 256;
constexpr int kLockedVectorMode[] = {1128, 14};
constexpr int kLockedSwitchThisDocument[] = {604, 486};

struct LockedLayerWindow : test::ProgramWindow {
  LockedLayerWindow() : ProgramWindow("quoril-locked-layer-window") {}
  std::filesystem::path path = folder.path / "locked.quoril";

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    // White paper under an empty, locked layer that is active.
    DocFile doc = test::blank_doc_file(kLockedSide, kLockedSide);
    LayerData paper, ink;
    paper.id = 0;
    paper.name = "Paper";
    paper.tiles.push_back(test::solid_tile_blob(255, 255, 255));
    ink.id = 1;
    ink.name = "Ink";
    ink.tiles.resize(1);
    doc.layers = {std::move(paper), std::move(ink)};
    doc.active_layer = 1;
    doc.locked_layer_ids = {1};
    test::write_doc_file(path, std::move(doc));
  }
  std::string title() { return test::run(display.name, "xdotool getwindowname " + window); }
  // Dark points in the middle of the window, where the canvas shows.
  int dark_points(test::Screen& screen) {
    return test::count_window_points(screen.display, window, {540, 300, 200, 200},
                                     [](int r, int g, int b) { return r + g + b < 300; });
  }
};

// Illustration's Rectangle, chosen from the command palette.
TEST_F(LockedLayerWindow, ARectangleDragOnALockedLayerDrawsNothingAndSaysWhy) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  start_with(path);
  ASSERT_FALSE(HasFatalFailure());
  const int dark_before = dark_points(screen);
  key("ctrl+k");
  test::run(display.name, "xdotool type --delay 60 'Tool: Rectangle'");
  std::this_thread::sleep_for(500ms);
  key("Return");
  drag(580, 340, 700, 460);
  const bool said = test::eventually([&] { return title().find("Layer is locked") != std::string::npos; });
  shot("locked_layer_rectangle");
  EXPECT_TRUE(said) << "the window's title reads \"" << title() << "\"";
  EXPECT_EQ(dark_points(screen), dark_before) << "the rectangle was drawn on the locked layer";
  EXPECT_EQ(title().find("\u2022"), std::string::npos) << "the drag changed the document";
  EXPECT_EQ(program->terminate(), 0);
}

// Vector mode's Rectangle (M).
TEST_F(LockedLayerWindow, AVectorRectangleDragOnALockedLayerSaysWhy) {
  start_with(path);
  ASSERT_FALSE(HasFatalFailure());
  click(kLockedVectorMode[0], kLockedVectorMode[1]);
  click(kLockedSwitchThisDocument[0], kLockedSwitchThisDocument[1]);
  std::this_thread::sleep_for(300ms);
  const std::string before = title();
  key("m");
  drag(580, 340, 700, 460);
  const bool said = test::eventually([&] { return title().find("Layer is locked") != std::string::npos; });
  shot("locked_layer_vector_rectangle");
  EXPECT_TRUE(said) << "the window's title reads \"" << title() << "\" (before the drag: \"" << before << "\")";
  EXPECT_EQ(title().find("\u2022"), std::string::npos) << "the drag changed the document";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
