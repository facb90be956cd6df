// Strokes aimed at a layer mask: the mask value follows the live stroke's formula, the layer's
// pixels stay, each stroke is one undo step, and strokes that cannot land change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "animation/timeline.h"
#include "app/layers_panel_state.h"
#include "app/commands/app_commands.h"
#include "app/panels/layers_panel_host.h"
#include "app/tools/mask_paint.h"
#include "app/app_fixture.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "edit/undo_steps.h"
#include "vector/vector_mask.h"

namespace quoril {
namespace {

constexpr std::uint32_t kSide = 300;  // two tiles across and down

struct MaskDoc {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers layers;
  std::unique_ptr<UndoHistory, void (*)(UndoHistory*)> history{new UndoHistory(), [](UndoHistory* h) { delete h; }};
  std::vector<std::uint8_t> stroke = std::vector<std::uint8_t>(std::size_t{kSide} * kSide * 4, 0);
  MaskDoc() {
    const GridSize g = grid_size_for_canvas(kSide, kSide);
    layers.tile_count = g.tile_count;
    layers.tiles_across = g.tiles_across;
    Layer l;
    l.id = 1;
    l.tiles.resize(g.tile_count);
    l.occupancy = new_tile_occupancy(g.tile_count, g.tiles_across);
    l.mask = LayerMask{TileGrid(g.tile_count), true};
    layers.layers.push_back(std::move(l));
    layers.next_layer_id = 2;
  }
  // A straight RGBA dab covering the rectangle.
  PixelRect dab(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::array<std::uint8_t, 4> px) {
    for (std::uint32_t y = y0; y <= y1; ++y)
      for (std::uint32_t x = x0; x <= x1; ++x) std::copy(px.begin(), px.end(), &stroke[(std::size_t{y} * kSide + x) * 4]);
    return PixelRect{x0, y0, x1, y1};
  }
  std::vector<std::uint64_t> commit(PixelRect rect, float opacity, bool erase) {
    return commit_mask_stroke(layers, *history, store, {stroke, kSide, kSide, rect, opacity, erase}).value();
  }
  // The mask value at a pixel (255 for an empty cell).
  std::uint8_t mask_at(std::uint32_t x, std::uint32_t y) {
    const TileRef& t = layers.layers[0].mask->tiles[(y / kTileSize) * layers.tiles_across + x / kTileSize];
    if (!t) return 255;
    std::lock_guard lock(t->mutex);
    const auto px = unpack_tile_blob(t->state.packed);
    return px[((y % kTileSize) * kTileSize + x % kTileSize) * 4];
  }
  void undo() {
    SharedRecord<Timeline> timeline = std::make_shared<const Timeline>();
    undo_last_entry(*history, {layers, timeline, store, kSide, kSide, 72.0f, nullptr});
  }
};

TEST(MaskPaint, PaintingAVectorMaskedLayerTurnsItIntoPixelsUntilUndone) {
  MaskDoc d;
  auto vector = std::make_shared<const VectorMask>();
  d.layers.layers[0].vector_mask = vector;
  d.layers.layers[0].painted_mask = LayerMask{TileGrid(d.layers.tile_count), true};
  EXPECT_TRUE(active_layer_has_vector_mask(d.layers));
  d.commit(d.dab(10, 10, 20, 20, {0, 0, 0, 255}), 1.0f, false);
  EXPECT_FALSE(active_layer_has_vector_mask(d.layers));
  EXPECT_FALSE(d.layers.layers[0].painted_mask.has_value());
  EXPECT_EQ(d.mask_at(15, 15), 0) << "the stroke lands on the mask's pixels";
  d.undo();
  EXPECT_EQ(d.layers.layers[0].vector_mask, vector) << "one undo brings the vector points back";
  EXPECT_TRUE(d.layers.layers[0].painted_mask.has_value());
  EXPECT_EQ(d.mask_at(15, 15), 255);
}

TEST(MaskPaint, ValueFollowsTheLiveStrokeFormula) {
  const std::uint8_t black[4] = {0, 0, 0, 255}, white[4] = {255, 255, 255, 255}, red[4] = {255, 0, 0, 255};
  EXPECT_EQ(mask_value_after(255, black, 1.0f, false), 0);
  EXPECT_EQ(mask_value_after(0, white, 1.0f, false), 255);
  EXPECT_EQ(mask_value_after(255, black, 0.5f, false), 128);
  EXPECT_NEAR(mask_value_after(255, red, 1.0f, false), 76.5, 1.0) << "luminance of linear red, 0.3";
  EXPECT_EQ(mask_value_after(200, white, 1.0f, true), 0) << "erasing hides whatever the colour";
  EXPECT_EQ(mask_value_after(200, white, 0.0f, true), 200);
}

TEST(MaskPaint, AStrokeChangesTheMaskNotThePixelsAndUndoes) {
  MaskDoc d;
  const auto changed = d.commit(d.dab(250, 10, 260, 20, {0, 0, 0, 255}), 1.0f, false);
  EXPECT_EQ(changed, (std::vector<std::uint64_t>{0, 1})) << "the dab spans the first two cells";
  EXPECT_EQ(d.mask_at(255, 15), 0);
  EXPECT_EQ(d.mask_at(249, 15), 255);
  EXPECT_EQ(d.mask_at(255, 21), 255);
  for (const TileRef& t : d.layers.layers[0].tiles) EXPECT_FALSE(t) << "the layer's pixels are untouched";
  EXPECT_EQ(d.history->undo.size(), 1u);

  // Painting white back over the whole dab reveals everything: the cells empty again.
  d.commit(d.dab(250, 10, 260, 20, {255, 255, 255, 255}), 1.0f, false);
  EXPECT_FALSE(d.layers.layers[0].mask->tiles[0]);
  EXPECT_EQ(d.history->undo.size(), 2u);

  d.undo();
  EXPECT_EQ(d.mask_at(255, 15), 0);
  d.undo();
  EXPECT_EQ(d.mask_at(255, 15), 255);
}

TEST(MaskPaint, StrokesThatCannotLandChangeNothing) {
  struct Case {
    const char* what;
    void (*prepare)(Layer&);
  };
  const Case cases[] = {
      {"no mask", [](Layer& l) { l.mask.reset(); }},
      {"a disabled mask", [](Layer& l) { l.mask->enabled = false; }},
      {"a locked layer", [](Layer& l) { l.locked = true; }},
  };
  for (const Case& c : cases) {
    MaskDoc d;
    c.prepare(d.layers.layers[0]);
    EXPECT_TRUE(d.commit(d.dab(5, 5, 9, 9, {0, 0, 0, 255}), 1.0f, false).empty()) << c.what;
    EXPECT_TRUE(d.history->undo.empty()) << c.what;
  }
  MaskDoc d;
  EXPECT_TRUE(d.commit(PixelRect{kSide + 5, 0, kSide + 9, 3}, 1.0f, false).empty()) << "outside the canvas";
  // A stroke at no opacity lays nothing down: no step, and a vector mask stays vector.
  d.layers.layers[0].vector_mask = std::make_shared<const VectorMask>();
  for (const float opacity : {0.0f, -1.0f, NAN}) {
    EXPECT_TRUE(d.commit(d.dab(5, 5, 9, 9, {0, 0, 0, 255}), opacity, false).empty()) << opacity;
    EXPECT_TRUE(d.history->undo.empty()) << opacity;
    EXPECT_TRUE(active_layer_has_vector_mask(d.layers)) << opacity;
  }
}

TEST(MaskEditing, FollowsTheSwitchTheMaskAndItsCommands) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 64, 32, std::nullopt, false);
  using T = ActionTag;
  const auto on = [](std::uint8_t v) { return make_action<T::SetMaskEditing>(v); };

  run_app_action(app, on(1));
  EXPECT_FALSE(painting_on_layer_mask(app)) << "the layer has no mask to paint on";
  run_app_action(app, on(0));
  run_app_action(app, make_action<T::AddLayerMask>());
  EXPECT_TRUE(painting_on_layer_mask(app)) << "a new mask is painted on at once";
  run_app_action(app, on(0));
  EXPECT_FALSE(painting_on_layer_mask(app));
  run_app_action(app, on(1));
  EXPECT_TRUE(painting_on_layer_mask(app));
  run_app_action(app, make_action<T::ToggleLayerMaskEnabled>());
  EXPECT_FALSE(painting_on_layer_mask(app)) << "a disabled mask is not painted on";
  run_app_action(app, make_action<T::ToggleLayerMaskEnabled>());
  EXPECT_TRUE(painting_on_layer_mask(app)) << "enabled again, the switch still holds";
  run_app_action(app, make_action<T::DeleteLayerMask>());
  EXPECT_FALSE(painting_on_layer_mask(app));
  run_app_action(app, make_action<T::AddLayerMask>());
  EXPECT_TRUE(painting_on_layer_mask(app));

  // Delete inside a selection hides that part of the mask and leaves the pixels alone.
  const Layer& layer = app.live->content.layers_state.layers[app.live->content.layers_state.active_layer];
  const TileGrid pixels_before = layer.tiles;
  run_app_action(app, make_action<T::SelectAll>());
  run_app_action(app, make_action<T::DeleteInside>());
  ASSERT_TRUE(layer.mask.has_value());
  ASSERT_TRUE(layer.mask->tiles[0]);
  {
    std::lock_guard lock(layer.mask->tiles[0]->mutex);
    const auto px = unpack_tile_blob(layer.mask->tiles[0]->state.packed);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[(31 * kTileSize + 63) * 4], 0);
  }
  EXPECT_EQ(layer.tiles, pixels_before);
}

}  // namespace
}  // namespace quoril
