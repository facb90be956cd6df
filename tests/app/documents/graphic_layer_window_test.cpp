// A graphic layer made, drawn into, saved and reopened: the App's New Graphic Layer command
// adds the layer to an opened document, a rectangle object is drawn into it through the
// document model (the vector tools do not draw yet) and the App's own Save writes it; the real
// program, on a private virtual display, reopens the file and shows the rectangle, and a fresh
// open composites exactly the pixels the drawing gave.
// Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/program_window.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"
#include "io/native/load/doc_file_loader.h"
#include "io/raster/document_export.h"
#include "ui/real_display.h"
#include "vector/vector_fixtures.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run;
using test::Screen;

constexpr std::uint32_t kWidth = 300, kHeight = 200;

// 300 x 200 of white paper (two stored tiles), nothing else.
void write_paper_document(const std::filesystem::path& path) {
  DocFile doc = test::blank_doc_file(kWidth, kHeight);
  LayerData paper;
  paper.id = 0;
  paper.name = "Paper";
  paper.tiles.assign(2, test::solid_tile_blob(255, 255, 255));
  doc.layers.push_back(std::move(paper));
  test::write_doc_file(path, std::move(doc));
}

std::vector<std::uint8_t> composite_live(const App& app) {
  const LoadedDocument& doc = app.live->content;
  auto merged = composite_document_rgba(doc.layers_state, doc.width, doc.height, 0);
  EXPECT_TRUE(merged) << (merged ? "" : merged.error());
  return merged ? std::move(*merged) : std::vector<std::uint8_t>{};
}

struct GraphicLayerWindow : test::ProgramWindow {
  GraphicLayerWindow() : ProgramWindow("quoril-graphic-layer-window") {}
  std::filesystem::path path = folder.path / "drawing.quoril";

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    write_paper_document(path);
  }
  void stop_program() {
    EXPECT_EQ(program->terminate(), 0);
    program.reset();
  }
};

TEST_F(GraphicLayerWindow, ALayerMadeInTheWindowIsDrawnIntoSavedAndReopensWithTheSamePixels) {
  // Drawn into through the model, and saved by the App.
  std::vector<std::uint8_t> drawn;
  {
    test::FakeApp fake;
    App& app = fake.app;
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    LoadedDocument& doc = app.live->content;
    DocumentLayers& layers = doc.layers_state;
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    ASSERT_EQ(layers.layers.size(), 2u) << "New Graphic Layer added no layer";
    const std::uint64_t index = layers.active_layer;
    ASSERT_EQ(index, 1u);
    ASSERT_TRUE(layers.layers[index].graphic) << "the new layer holds no vector tree";
    ASSERT_TRUE(commit_vector_artwork(layers, *doc.undo_history, index, {make_vector_node(test::filled_rectangle(1, 100, 60, 200, 140, {230, 20, 20, 255}))}, app.store, doc.width,
                                      doc.height));
    EXPECT_TRUE(document_unsaved(*app.live));
    drawn = composite_live(app);
    ASSERT_EQ(drawn.size(), std::size_t(kWidth) * kHeight * 4);
    const std::uint8_t* centre = &drawn[4 * (100 * kWidth + 150)];
    EXPECT_EQ((std::array<std::uint8_t, 4>{centre[0], centre[1], centre[2], centre[3]}),
              (std::array<std::uint8_t, 4>{230, 20, 20, 255}));
    EXPECT_EQ(drawn[4 * (10 * kWidth + 10)], 255) << "the paper shows around the rectangle";
    test::save_in_place(app);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(document_unsaved(*app.live));
  }

  {
    auto decoded = decode_document_at_path(path);
    ASSERT_TRUE(decoded) << decoded.error().display();
    ASSERT_EQ(decoded->record.vector_trees.size(), 1u) << "the layer was saved without its objects";
  }

  // Reopened: the program shows the rectangle, and the file composites to the same pixels.
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  EXPECT_TRUE(eventually([&] { return screen.count(230, 20, 20) > 200; })) << "the reopened file shows no rectangle";
  shot("graphic_layer_reopened");
  stop_program();

  test::FakeApp fake;
  open_path(fake.app, path, OpenedBy::Command);
  ASSERT_TRUE(fake.app.live);
  ASSERT_TRUE(fake.app.live->content.layers_state.layers[1].graphic);
  EXPECT_EQ(fake.app.live->content.layers_state.layers[1].graphic->nodes.size(), 1u);
  EXPECT_TRUE(composite_live(fake.app) == drawn) << "the reopened document composites to other pixels";
}

}  // namespace
}  // namespace quoril
