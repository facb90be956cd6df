// A graphic layer made in the real window, drawn into, saved and reopened: on a private
// virtual display with synthetic input (xdotool), the document is switched to the Vector mode
// and the command palette's New Graphic Layer adds the layer, which Ctrl+S saves; a rectangle
// object is then drawn into that layer through the document model (the vector tools do not
// draw yet) and written by the App's own Save; the program reopens the file and shows the
// rectangle, and a fresh open composites exactly the pixels the drawing gave.
// Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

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

constexpr std::uint32_t kGraphicCanvasWidth = 300, kGraphicCanvasHeight = 200;

// 300 x 200 of white paper (two stored tiles), nothing else.
void write_paper_document(const std::filesystem::path& path) {
  DocFile doc = test::blank_doc_file(kGraphicCanvasWidth, kGraphicCanvasHeight);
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

// Window points: the Vector mode switch of the top bar and the prompt's "Switch this document".
constexpr int kVectorMode[] = {1128, 14};
constexpr int kSwitchThisDocument[] = {604, 486};

TEST_F(GraphicLayerWindow, ALayerMadeInTheWindowIsDrawnIntoSavedAndReopensWithTheSamePixels) {
  // The layer, made by a user.
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(255, 255, 255) > 1000; })) << "the paper shows";
  const auto written = std::filesystem::last_write_time(path);
  click(kVectorMode[0], kVectorMode[1]);
  click(kSwitchThisDocument[0], kSwitchThisDocument[1]);
  shot("graphic_layer_vector_mode");
  key("ctrl+k");
  run(display.name, "xdotool type --delay 60 'new graphic layer'");
  std::this_thread::sleep_for(500ms);
  shot("graphic_layer_palette");
  key("Return");
  key("ctrl+s");
  ASSERT_TRUE(eventually([&] { return std::filesystem::last_write_time(path) != written; }))
      << "the palette's New Graphic Layer changed nothing to save";
  std::this_thread::sleep_for(500ms);
  stop_program();
  {
    auto decoded = decode_document_at_path(path);
    ASSERT_TRUE(decoded) << decoded.error().display();
    ASSERT_EQ(decoded->record.layers.size(), 2u) << "New Graphic Layer added no layer";
    ASSERT_EQ(decoded->record.vector_trees.size(), 1u) << "the new layer was saved as a raster layer";
  }

  // Drawn into through the model, and saved by the App.
  std::vector<std::uint8_t> drawn;
  {
    test::FakeApp fake;
    App& app = fake.app;
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    LoadedDocument& doc = app.live->content;
    DocumentLayers& layers = doc.layers_state;
    ASSERT_EQ(layers.layers.size(), 2u);
    const std::uint64_t index = 1;
    ASSERT_TRUE(layers.layers[index].graphic) << "the saved layer reopened without its vector tree";
    ASSERT_TRUE(commit_vector_artwork(layers, *doc.undo_history, index, {make_vector_node(test::filled_rectangle(1, 100, 60, 200, 140, {230, 20, 20, 255}))}, app.store, doc.width,
                                      doc.height));
    EXPECT_TRUE(document_unsaved(*app.live));
    drawn = composite_live(app);
    ASSERT_EQ(drawn.size(), std::size_t(kGraphicCanvasWidth) * kGraphicCanvasHeight * 4);
    const std::uint8_t* centre = &drawn[4 * (100 * kGraphicCanvasWidth + 150)];
    EXPECT_EQ((std::array<std::uint8_t, 4>{centre[0], centre[1], centre[2], centre[3]}),
              (std::array<std::uint8_t, 4>{230, 20, 20, 255}));
    EXPECT_EQ(drawn[4 * (10 * kGraphicCanvasWidth + 10)], 255) << "the paper shows around the rectangle";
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
