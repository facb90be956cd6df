// Asking for a close view's picture: the layers under the graphic ones composited by the worker
// from the tiles give the same picture as composited on the main thread, from the layers as
// they were when it was asked for; a tile painted on the GPU meanwhile fails the composite
// rather than being read back off the main thread or drawn stale.
#include <gtest/gtest.h>

#include <mutex>

#include "app/canvas/sharp_view_host.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "document/tile_grid.h"
#include "io/native/load/doc_restore.h"
#include "tiles/tile.h"
#include "vector/vector_node.h"

namespace quoril {
namespace {

constexpr std::uint32_t kAskW = 700, kAskH = 500;

VectorNodeRef ask_square(std::uint64_t id, float x, float y, float side, std::array<std::uint8_t, 4> fill) {
  VectorObject o;
  o.id = id;
  SubPath sp;
  for (VectorPoint p : {VectorPoint{x, y}, VectorPoint{x + side, y}, VectorPoint{x + side, y + side}, VectorPoint{x, y + side}})
    sp.anchors.push_back({p, p, p});
  sp.closed = true;
  o.subpaths = {sp};
  AppearanceItem row;
  row.paint = SolidPaint{fill, std::nullopt, 1.0f};
  o.appearance.rows = {row};
  return make_vector_node(std::move(o));
}

Layer ask_graphic_layer(std::uint64_t id, VectorNodeList nodes, const std::shared_ptr<TileStore>& store) {
  const GridSize grid = grid_size_for_canvas(kAskW, kAskH);
  Layer layer;
  layer.id = id;
  layer.tiles.assign(grid.tile_count, nullptr);
  auto content = std::make_shared<GraphicContent>();
  content->nodes = std::move(nodes);
  layer.graphic = content;
  render_vector_layer_tiles(layer, store, kAskW, kAskH, std::nullopt);
  layer.occupancy = tile_occupancy(layer.tiles, grid.tiles_across);
  return layer;
}

// Every cell its own tile: a gradient that differs from cell to cell.
Layer ask_raster_layer(std::uint64_t id, const std::shared_ptr<TileStore>& store, std::uint8_t alpha) {
  const GridSize grid = grid_size_for_canvas(kAskW, kAskH);
  Layer layer;
  layer.id = id;
  std::vector<std::uint8_t> px(kTileBytes);
  for (std::uint64_t c = 0; c < grid.tile_count; ++c) {
    for (std::size_t i = 0; i < px.size(); i += 4) {
      const auto a = std::uint32_t(alpha);
      px[i] = std::uint8_t((i / 4 % 256 + c * 40) % 256 * a / 255);
      px[i + 1] = std::uint8_t((i / 1024 + c * 70) % 256 * a / 255);
      px[i + 2] = std::uint8_t(c * 50 % 256 * a / 255);
      px[i + 3] = alpha;
    }
    layer.tiles.push_back(tile_from_pixels(store, px));
  }
  layer.occupancy = tile_occupancy(layer.tiles, grid.tiles_across);
  return layer;
}

struct AskStack {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, 64);
  LoadedDocument doc;
  AskStack() {
    doc.width = kAskW;
    doc.height = kAskH;
    // Paper, a raster layer and a graphic layer below the top run of two graphic layers.
    doc.layers_state.layers.push_back(ask_raster_layer(1, store, 255));
    doc.layers_state.layers.push_back(ask_raster_layer(2, store, 128));
    doc.layers_state.layers.push_back(ask_graphic_layer(3, {ask_square(30, 200, 100, 80, {0, 200, 0, 255})}, store));
    doc.layers_state.layers.back().opacity = 0.5f;
    doc.layers_state.layers.push_back(ask_raster_layer(4, store, 90));
    doc.layers_state.layers.push_back(ask_graphic_layer(5, {ask_square(50, 260, 150, 120, {200, 0, 0, 255})}, store));
    doc.layers_state.layers.push_back(ask_graphic_layer(6, {ask_square(60, 300, 250, 60, {0, 0, 200, 255})}, store));
  }
};

// 250 % with the canvas origin off the screen's corner, across a tile seam.
constexpr std::array<float, 3> kAskMapping{2.5f, -420.0f, -180.0f};
constexpr std::array<std::uint32_t, 4> kAskRect{0, 0, 900, 700};

std::vector<std::uint8_t> asked_picture(SharpViewAsk ask) {
  EXPECT_TRUE(finish_sharp_view_ask(ask));
  return render_sharp_view(ask.request);
}

TEST(SharpViewAsk, TheWorkersCompositeBelowGivesTheMainThreadsPicture) {
  AskStack s;
  auto on_main = ask_sharp_view(s.doc, kAskMapping, kAskRect, SharpBelowOn::main_thread);
  auto on_worker = ask_sharp_view(s.doc, kAskMapping, kAskRect, SharpBelowOn::worker);
  ASSERT_TRUE(on_main && on_worker);
  EXPECT_FALSE(on_main->below) << "composited when asked";
  ASSERT_TRUE(on_worker->below) << "left to the worker";
  EXPECT_FALSE(on_worker->request.below) << "nothing composited on the main thread";
  const std::vector<std::uint8_t> main_below = *on_main->request.below;
  const auto main_rect = on_main->request.below_rect;
  const auto main_picture = asked_picture(*on_main);

  // Edits after asking do not reach the worker's composite: it is of the layers as asked.
  SharpViewAsk asked = *on_worker;
  s.doc.layers_state.layers[1] = ask_raster_layer(2, s.store, 255);
  s.doc.layers_state.layers[3].visible = false;
  ASSERT_TRUE(finish_sharp_view_ask(asked));
  EXPECT_EQ(asked.request.below_rect, main_rect);
  ASSERT_TRUE(asked.request.below);
  EXPECT_TRUE(*asked.request.below == main_below);
  EXPECT_TRUE(render_sharp_view(asked.request) == main_picture);
}

TEST(SharpViewAsk, ATilePaintedOnTheGpuMeanwhileFailsTheWorkersComposite) {
  AskStack s;
  auto ask = ask_sharp_view(s.doc, kAskMapping, kAskRect);
  ASSERT_TRUE(ask && ask->below);
  // A stroke on the GPU canvas makes the tile's GPU copy newer than its blob in place.
  const TileRef tile = s.doc.layers_state.layers[1].tiles[1];
  {
    std::lock_guard lock(tile->mutex);
    tile->state.gpu_dirty = true;
  }
  EXPECT_FALSE(finish_sharp_view_ask(*ask));
  EXPECT_FALSE(ask->request.below) << "no picture of the blob the GPU has overtaken";
  std::lock_guard lock(tile->mutex);
  tile->state.gpu_dirty = false;
}

}  // namespace
}  // namespace quoril
