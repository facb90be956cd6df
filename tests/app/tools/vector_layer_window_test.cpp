// The vector-layer notice as a user meets it in the real window, on a private virtual display
// with synthetic input (xdotool): a brush stroke on a layer that holds vector strokes paints
// nothing and shows the notice over a dimmed window; Escape closes it. Set QUORIL_TEST_SHOTS
// to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;
using test::Screen;

struct VectorLayerWindow : test::ProgramWindow {
  VectorLayerWindow() : ProgramWindow("quoril-vector-window") {}

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    // A blue layer whose strokes came with the file, active above the paper (a stroke on the
    // paper itself goes to a new layer instead).
    DocFile doc = test::blank_doc_file(256, 256);
    LayerData paper;
    paper.id = 0;
    paper.name = "Paper";
    paper.tiles.emplace_back();  // an empty tile
    doc.layers.push_back(std::move(paper));
    LayerData layer;
    layer.id = 1;
    layer.name = "Ink";
    layer.tiles.push_back(test::solid_tile_blob(0, 0, 255));
    doc.layers.push_back(std::move(layer));
    doc.active_layer = 1;
    doc.vector_strokes = {VStrokeSet{1, 1, {VStrokeData{{VPoint{10, 10, 1.0f}, VPoint{200, 200, 1.0f}}}}}};
    const auto path = folder.path / "ink.quoril";
    test::write_doc_file(path, std::move(doc));
    start_with(path);
  }
};

TEST_F(VectorLayerWindow, PaintingOnAStrokeLayerShowsTheNoticeAndPaintsNothing) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 1000; })) << "the blue canvas shows";
  const int blue = screen.count(0, 0, 255);
  drag(560, 380, 720, 440);
  // The notice's backdrop dims the whole window: no undimmed blue is left.
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) < blue / 10; })) << "the notice never showed";
  shot("vector_layer_notice");
  key("Escape");
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > blue - blue / 20; }))
      << "the notice stayed, or the stroke painted";
  shot("vector_layer_notice_closed");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
