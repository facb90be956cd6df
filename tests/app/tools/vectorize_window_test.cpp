// Vectorize Layer as a user reaches it in the real window, on a private virtual display with
// synthetic input (xdotool): Layer > Vectorize Layer opens the window with a traced preview,
// Escape closes it, the Mode drop-down switches to Black and White, Apply adds "Trace of Ink" above the layer, and one Undo removes it. Set QUORIL_TEST_SHOTS
// to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "tiles/tile_blob.h"
#include "records/doc_file.h"
#include "ui/real_display.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::Screen;

// A 256 x 256 layer "Ink": a red disc on white.
void write_disc_document(const std::filesystem::path& path) {
  std::vector<std::uint8_t> pixels(256 * 256 * 4);
  for (std::size_t y = 0; y < 256; ++y) {
    for (std::size_t x = 0; x < 256; ++x) {
      std::uint8_t* p = &pixels[(y * 256 + x) * 4];
      const bool in = std::hypot(double(x) + 0.5 - 128, double(y) + 0.5 - 128) < 80;
      p[0] = 255;
      p[1] = p[2] = in ? 0 : 255;
      p[3] = 255;
    }
  }
  const TileBlob blob = pack_tile(pixels);
  DocFile doc = test::blank_doc_file(256, 256);
  LayerData layer;
  layer.id = 0;
  layer.name = "Ink";
  layer.tiles.emplace_back(std::vector<std::uint8_t>(blob.begin(), blob.end()));
  doc.layers.push_back(std::move(layer));
  test::write_doc_file(path, std::move(doc));
}

// Window points of the Layer menu's Vectorize Layer entry (the menu itself: test::kLayerMenu).
constexpr std::array<int, 2> kVectorizeItem{174, 168};
// The window's Mode drop-down, its Black and White entry, and Apply once Black and White is
// chosen (the Ignore white row has gone).
// The preview's picture (x, y, width, height) inside the window, as window points.
constexpr std::array<int, 4> kPreviewPicture{540, 122, 200, 200};
constexpr std::array<int, 2> kModeDropDown{664, 409};
constexpr std::array<int, 2> kBlackAndWhiteEntry{664, 459};
constexpr std::array<int, 2> kApply{778, 603};

struct VectorizeWindow : test::ProgramWindow {
  VectorizeWindow() : ProgramWindow("quoril-vectorize-window") {}

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "disc.quoril";
    write_disc_document(path);
    start_with(path);
  }
};

TEST_F(VectorizeWindow, PreviewsClosesOnEscapeAppliesInBlackAndWhiteAndUndoes) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  auto red = [&] { return screen.count(255, 0, 0); };
  ASSERT_TRUE(eventually([&] { return red() > 400; })) << "the disc shows";
  const int canvas_red = red();

  // The preview's picture: red while the trace is in colour, none once it is black.
  const auto preview_red = [&] {
    return test::count_window_points(screen.display, window, kPreviewPicture,
                                     [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; });
  };
  const auto open_window = [&] {
    click(test::kLayerMenu[0], test::kLayerMenu[1]);
    std::this_thread::sleep_for(800ms);
    click(kVectorizeItem[0], kVectorizeItem[1]);
  };
  // The window's preview traces the layer in colour: a red disc fills a good part of it.
  open_window();
  EXPECT_TRUE(eventually([&] { return preview_red() > 2000; })) << "the colour preview shows";
  shot("vectorize_preview");

  // Escape closes the window, preview and all, and leaves the layer as it was.
  key("Escape");
  EXPECT_TRUE(eventually([&] { return std::abs(red() - canvas_red) < canvas_red / 20; })) << "Escape closes the window";
  shot("vectorize_escaped");
  open_window();
  ASSERT_TRUE(eventually([&] { return preview_red() > 2000; })) << "the window opens again";

  // Black and White from the Mode drop-down: the preview's disc turns black.
  click(kModeDropDown[0], kModeDropDown[1]);
  std::this_thread::sleep_for(500ms);
  shot("vectorize_mode_list");
  click(kBlackAndWhiteEntry[0], kBlackAndWhiteEntry[1]);
  EXPECT_TRUE(eventually([&] { return preview_red() < 50; })) << "the preview follows the mode";
  shot("vectorize_black_and_white");

  // Apply: the traced black disc lies over the red one on a new layer.
  click(kApply[0], kApply[1]);
  EXPECT_TRUE(eventually([&] { return red() < canvas_red / 10; })) << "the trace is applied over the layer";
  shot("vectorize_applied");

  // One Undo removes the traced layer.
  click(200, 450);
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return red() > canvas_red * 9 / 10; })) << "Undo removes the trace in one step";
  shot("vectorize_undone");
}

}  // namespace
}  // namespace quoril
