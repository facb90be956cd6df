// A layer effect on a large canvas as a user meets it: adding a colour overlay renders the
// effect layer on a worker, so the window keeps drawing while it runs and the overlay appears
// once it lands; Apply lands as one undo step. Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "records/doc_file.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"
#include "app/frame_gaps.h"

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

struct LayerEffectsRenderWindow : test::ProgramWindow {
  LayerEffectsRenderWindow() : ProgramWindow("quoril-layer-effects-render-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "large_square.quoril";
    write_large_square_painting(path);
    start_with(path);
  }
};

TEST_F(LayerEffectsRenderWindow, AnEffectOnALargeCanvasRendersWhileTheWindowDraws) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto blue = [&] { return screen.count(0, 0, 255); };
  const bool shown = eventually([&] { return blue() > 5000; });
  shot("large_effects_opened");
  ASSERT_TRUE(shown) << "the square shows";
  const long long quiet = test::quiet_frame_gap(display.name, screen.display, window);
  click(kLayerMenu[0], kLayerMenu[1]);
  std::this_thread::sleep_for(800ms);
  click(kLayerEffectsEntry[0], kLayerEffectsEntry[1]);
  std::this_thread::sleep_for(1s);
  click(kAddEffectButton[0], kAddEffectButton[1]);
  std::this_thread::sleep_for(800ms);
  shot("large_effects_menu");
  const auto red = [&] { return screen.count(255, 0, 0); };
  const int plain_red = red();
  // No settling here: the render starts with this click and the frames are counted while it runs.
  const auto clicked = std::chrono::steady_clock::now();
  test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kColorOverlayEntry[0]) + " " +
                              std::to_string(kColorOverlayEntry[1]) + " sleep 0.3 click 1");
  const auto frames = test::frames_while_pointer_sweeps(display.name, screen.display, window, 1500ms);
  test::expect_steady_frames(frames, 10, "the overlay was rendered", quiet);
  shot("large_effects_rendering");
  // The red overlay covers the square (beside the editor) once the render lands.
  const auto overlaid = [&] { return red() > plain_red + 300; };
  EXPECT_TRUE(eventually(overlaid) || eventually(overlaid) || eventually(overlaid)) << "the overlay never showed";
  std::printf("the overlay showed %lld ms after the click\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - clicked)
                                         .count()));
  shot("large_effects_overlaid");

  // A second overlay, and Apply at once: Apply waits for that render (with its progress and
  // Cancel) and lands as one step, which one Undo takes back.
  click(kAddEffectButton[0], kAddEffectButton[1]);
  std::this_thread::sleep_for(800ms);
  // Each press waits for the pointer to be seen over its button first, as a hand would.
  test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kColorOverlayEntry[0]) + " " +
                              std::to_string(kColorOverlayEntry[1]) + " sleep 0.3 click 1 sleep 0.3 mousemove --window " +
                              window + " " + std::to_string(kApplyButton[0]) + " " + std::to_string(kApplyButton[1]) +
                              " sleep 0.3 click 1 sleep 0.3");
  shot("large_effects_applying");
  EXPECT_TRUE(eventually([&] { return red() > plain_red + 5000; })) << "the applied overlay covers the square";
  click(200, 450);  // the window takes the keyboard (on a panel: a click on the canvas paints)
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return red() <= plain_red && blue() > 5000; })) << "one Undo gives the square back";
  shot("large_effects_undone");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
