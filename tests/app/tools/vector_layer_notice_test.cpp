// Vector layers on a fake App: raster work on a layer that holds vector strokes (strokes read
// from the file) is refused with the notice, and its "Rasterize Layer" answer keeps the
// layer's pixels, drops its strokes, and the saved file reads back without them; New Vector
// Layer makes such a layer, one undo step, that saves and reopens as a vector layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "app/commands/app_commands.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/document_open.h"
#include "app/documents/document_save.h"
#include "app/frame/frame.h"
#include "app/live_document.h"
#include "app/app_fixture.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "io/native/load/doc_file_loader.h"
#include "io/native/load/doc_restore_carried.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPaintingRefused = "Painting is not available on a vector layer. Rasterize the layer to use it.";

// A 256 x 256 document of two blue layers; the active one (id 1) holds vector strokes.
void write_stroke_document(const std::filesystem::path& path) {
  DocFile doc = test::blank_doc_file(256, 256);
  for (std::uint64_t id : {0u, 1u}) {
    LayerData layer;
    layer.id = id;
    layer.name = id == 0 ? "Paper" : "Ink";
    layer.tiles.push_back(test::solid_tile_blob(0, 0, 255));
    doc.layers.push_back(std::move(layer));
  }
  doc.active_layer = 1;
  doc.vector_strokes = {VStrokeSet{1, 2, {VStrokeData{{VPoint{1, 2, 0.5f}, VPoint{40, 60, 1.0f}}, false, {1, 2, 3}, 4.0f, 1}}}};
  test::write_doc_file(path, std::move(doc));
}

struct VectorLayerNotice : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-vector-notice"};
  std::filesystem::path path = folder.path / "ink.quoril";

  void SetUp() override {
    write_stroke_document(path);
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    ASSERT_EQ(app.live->content.layers_state.active_layer, 1u);
  }
  DocumentLayers& layers() { return app.live->content.layers_state; }
  std::size_t carried_sets() const { return app.live->content.carried->record.vector_strokes.size(); }
};

TEST_F(VectorLayerNotice, RasterWorkOnAStrokeLayerShowsTheNoticeAndOtherLayersDoNot) {
  EXPECT_TRUE(active_layer_holds_strokes(app));
  EXPECT_TRUE(refuse_on_vector_strokes_layer(app, "Painting"));
  EXPECT_EQ(vector_layer_notice(app), std::optional<std::string>(kPaintingRefused));
  layers().active_layer = 0;
  EXPECT_FALSE(active_layer_holds_strokes(app));
  EXPECT_FALSE(refuse_on_vector_strokes_layer(app, "Fill"));
  EXPECT_EQ(vector_layer_notice(app), std::optional<std::string>(kPaintingRefused)) << "left as it was";
  // Rasterizing asks for a layer that holds strokes.
  EXPECT_FALSE(rasterize_active_vector_layer(app));
  EXPECT_EQ(carried_sets(), 1u);
}

TEST_F(VectorLayerNotice, RasterizeKeepsThePixelsDropsTheStrokesAndTheSaveReadsBackWithoutThem) {
  const std::vector<TileRef> tiles = layers().layers[1].tiles;
  run_app_action(app, make_action<ActionTag::RasterizeVectorLayer>());
  EXPECT_EQ(carried_sets(), 0u);
  EXPECT_EQ(layers().layers[1].tiles, tiles);
  EXPECT_TRUE(document_unsaved(*app.live));
  EXPECT_FALSE(refuse_on_vector_strokes_layer(app, "Painting"));

  test::save_in_place(app);
  if (HasFatalFailure()) return;
  auto decoded = decode_document_at_path(path);
  ASSERT_TRUE(decoded) << decoded.error().display();
  EXPECT_TRUE(decoded->record.vector_strokes.empty());
  ASSERT_EQ(decoded->record.layers.size(), 2u);
  EXPECT_EQ(decoded->record.layers[1].tiles.size(), 1u);
  EXPECT_EQ(test::first_stored_pixel(path), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

// Rasterizing is one undo step: undo brings the strokes read from the file back (and the
// notice with them), redo drops them again, and the saved state follows.
TEST_F(VectorLayerNotice, RasterizeIsUndoneAndRedoneAsOneStep) {
  const auto strokes = app.live->content.carried->record.vector_strokes;
  const std::size_t steps = app.live->content.undo_history->undo.size();
  run_app_action(app, make_action<ActionTag::RasterizeVectorLayer>());
  EXPECT_EQ(carried_sets(), 0u);
  EXPECT_EQ(app.live->content.undo_history->undo.size(), steps + 1);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(app.live->content.carried->record.vector_strokes, strokes);
  EXPECT_TRUE(refuse_on_vector_strokes_layer(app, "Painting"));
  EXPECT_FALSE(document_unsaved(*app.live));
  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_EQ(carried_sets(), 0u);
  EXPECT_TRUE(document_unsaved(*app.live));
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(app.live->content.carried->record.vector_strokes, strokes);
}

TEST_F(VectorLayerNotice, NewVectorLayerIsOneUndoStepAndReopensAsAVectorLayer) {
  // Numbered after the largest "Vector n"; names that only start so do not count.
  set_layer_name(layers(), 0, "Vector 7");
  set_layer_name(layers(), 1, "Vector 99999999999");
  layers().active_layer = 0;
  const std::size_t steps = app.live->content.undo_history->undo.size();
  run_app_action(app, make_action<ActionTag::NewVectorLayer>());
  ASSERT_EQ(layers().layers.size(), 3u);
  EXPECT_EQ(layers().active_layer, 1u) << "above the active layer";
  EXPECT_EQ(layers().selected_layers, (std::vector<std::uint64_t>{1}));
  const Layer& made = layers().layers[1];
  EXPECT_EQ(made.name, "Vector 8");
  const std::uint64_t id = made.id;
  EXPECT_TRUE(active_layer_holds_strokes(app));
  EXPECT_TRUE(refuse_on_vector_strokes_layer(app, "Painting"));
  EXPECT_EQ(carried_sets(), 2u);
  EXPECT_EQ(app.live->content.undo_history->undo.size(), steps + 1);

  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(layers().layers.size(), 2u);
  EXPECT_EQ(carried_sets(), 1u);
  run_app_action(app, make_action<ActionTag::Redo>());
  ASSERT_EQ(layers().layers.size(), 3u);
  EXPECT_EQ(carried_sets(), 2u);

  test::save_in_place(app);
  ASSERT_FALSE(HasFatalFailure());
  auto decoded = decode_document_at_path(path);
  ASSERT_TRUE(decoded) << decoded.error().display();
  const auto& sets = decoded->record.vector_strokes;
  EXPECT_TRUE(std::any_of(sets.begin(), sets.end(), [&](const VStrokeSet& s) { return s.layer_id == id && s.strokes.empty(); }))
      << "the new layer was saved without its stroke set";

  test::FakeApp reopened;
  open_path(reopened.app, path, OpenedBy::Command);
  ASSERT_TRUE(reopened.app.live);
  DocumentLayers& again = reopened.app.live->content.layers_state;
  ASSERT_EQ(again.layers.size(), 3u);
  EXPECT_EQ(again.layers[1].name, "Vector 8");
  again.active_layer = 1;
  EXPECT_TRUE(active_layer_holds_strokes(reopened.app)) << "the layer reopened as a raster layer";
}

TEST_F(VectorLayerNotice, ALockedLayerKeepsItsStrokes) {
  layers().layers[1].locked = true;
  EXPECT_FALSE(rasterize_active_vector_layer(app));
  EXPECT_EQ(carried_sets(), 1u);
  ASSERT_TRUE(app.status);
  EXPECT_EQ(app.status->title, "Layer is locked");
}

}  // namespace
}  // namespace quoril
