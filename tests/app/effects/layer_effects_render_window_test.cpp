// A layer effect on a large canvas as a user meets it: adding a colour overlay renders the
// effect layer on a worker, so the window keeps answering while it runs and the overlay appears
// once it lands; Apply lands as one undo step. Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "records/doc_file.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"
#include "app/held_work.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// The largest canvas whose effects fit their working memory: white paper under a
// layer of blue tiles with a margin of white around them.
constexpr std::uint32_t kLargeEffectsSide = 5120;
constexpr std::uint64_t kLargeEffectsCells = kLargeEffectsSide / 256;

void write_large_square_painting(const std::filesystem::path& path) {
  DocFile doc = test::blank_doc_file(kLargeEffectsSide, kLargeEffectsSide);
  LayerData paper;
  paper.id = 0;
  paper.name = "Paper";
  paper.tiles.assign(kLargeEffectsCells * kLargeEffectsCells, test::solid_tile_blob(255, 255, 255));
  doc.layers.push_back(std::move(paper));
  LayerData square;
  square.id = 1;
  square.name = "Square";
  square.tiles.resize(kLargeEffectsCells * kLargeEffectsCells);
  for (std::uint64_t y = 3; y + 3 < kLargeEffectsCells; ++y)
    for (std::uint64_t x = 3; x + 3 < kLargeEffectsCells; ++x)
      square.tiles[y * kLargeEffectsCells + x] = test::solid_tile_blob(0, 0, 255);
  doc.layers.push_back(std::move(square));
  doc.active_layer = 1;
  test::write_doc_file(path, std::move(doc));
}

using test::kLayerMenu;
constexpr std::array<int, 2> kLayerEffectsEntry{170, 96};
constexpr std::array<int, 2> kAddEffectButton{507, 210};
constexpr std::array<int, 2> kColorOverlayEntry{544, 286};
constexpr std::array<int, 2> kApplyButton{818, 510};  // right-aligned, after Cancel
constexpr std::array<int, 4> kApplyProgressRect{440, 300, 380, 40};

struct LayerEffectsRenderWindow : test::ProgramWindow {
  LayerEffectsRenderWindow() : ProgramWindow("quoril-layer-effects-render-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "large_square.quoril";
    write_large_square_painting(path);
    // A render waits before its work while `hold` exists; until a test makes it, none does.
    start_with(path, {{"QUORIL_HOLD_EFFECTS_RENDER", hold.string()}});
  }
  std::filesystem::path hold = folder.path / "hold";
};

// Each render is held before its work while a file the test owns exists, so "the render still
// runs" is a state however fast the machine renders: meanwhile the window answers the pointer
// (the menu titles light up under it in turn), and the overlay shows only once it is released.
TEST_F(LayerEffectsRenderWindow, AnEffectOnALargeCanvasRendersWhileTheWindowAnswers) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto blue = [&] { return screen.count(0, 0, 255); };
  const bool shown = eventually([&] { return blue() > 5000; });
  shot("large_effects_opened");
  ASSERT_TRUE(shown) << "the square shows";
  click(kLayerMenu[0], kLayerMenu[1]);
  click(kLayerEffectsEntry[0], kLayerEffectsEntry[1]);
  click(kAddEffectButton[0], kAddEffectButton[1]);
  shot("large_effects_menu");
  const auto red = [&] { return screen.count(255, 0, 0); };
  const int plain_red = red();
  const auto overlaid = [&] { return red() > plain_red + 300; };
  std::ofstream(hold).put('1');
  click(kColorOverlayEntry[0], kColorOverlayEntry[1]);
  ASSERT_TRUE(eventually([&] { return test::status_bar_progress(screen.display, window) > 0; }))
      << "the render showed no progress";
  shot("large_effects_rendering");
  ASSERT_NO_FATAL_FAILURE(test::expect_answered_while_held(display.name, window,
                                                           test::menu_hover_steps(screen.display, window),
                                                           [&] { return !overlaid(); }, "the overlay was rendered"));
  std::filesystem::remove(hold);
  EXPECT_TRUE(eventually(overlaid)) << "the overlay never showed";
  shot("large_effects_overlaid");

  // A second overlay, and Apply at once: Apply waits for that render in a window of its own
  // (its progress and Cancel, dark over the red square) and lands as one step, which one Undo
  // takes back.
  const auto applying = [&] {
    return test::count_window_points(screen.display, window, kApplyProgressRect,
                                     [](int r, int g, int b) { return r < 40 && g < 40 && b < 40; }) > 1000;
  };
  std::ofstream(hold).put('1');
  click(kAddEffectButton[0], kAddEffectButton[1]);
  click(kColorOverlayEntry[0], kColorOverlayEntry[1]);
  click(kApplyButton[0], kApplyButton[1]);
  ASSERT_TRUE(eventually(applying)) << "the apply showed no progress";
  shot("large_effects_applying");
  ASSERT_NO_FATAL_FAILURE(test::expect_answered_while_held(
      display.name, window, test::menu_hover_steps(screen.display, window), applying, "the overlay was applied"));
  std::filesystem::remove(hold);
  EXPECT_TRUE(eventually([&] { return !applying() && red() > plain_red + 5000; }))
      << "the applied overlay covers the square";
  click(200, 450);  // the window takes the keyboard (on a panel: a click on the canvas paints)
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return red() <= plain_red && blue() > 5000; })) << "one Undo gives the square back";
  shot("large_effects_undone");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
