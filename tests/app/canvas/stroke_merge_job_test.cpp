// A finished brush stroke is merged into its layer by a worker and lands on the main thread:
// whatever settles the canvas's paint (a save, an undo, a tool change) lands it first, the
// landed stroke undoes, saves and reopens as painted, and a layer changed before the landing
// takes the stroke over what it holds then instead of losing the change.
#include <gtest/gtest.h>

#include <chrono>

#include "app/tools/canvas_tool_input.h"
#include "app/app_fixture.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/canvas/stroke_merge_job.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/documents/document_tabs.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "io/native/load/doc_restore_census.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"

namespace quoril {
namespace {

CanvasPointerEvent merge_pointer(std::uint8_t phase, double x, double y) {
  CanvasPointerEvent e;
  e.phase = phase;
  e.x = x;
  e.y = y;
  e.pressure = 1.0f;
  e.time = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return e;
}

// Every layer's pixels by layer id, empty cells as zeros.
std::map<std::uint64_t, std::vector<std::uint8_t>> layer_pixels(const DocumentLayers& doc) {
  std::map<std::uint64_t, std::vector<std::uint8_t>> out;
  for (const Layer& layer : doc.layers) {
    std::vector<std::uint8_t>& px = out[layer.id];
    for (const TileRef& tile : layer.tiles) {
      if (!tile) {
        px.insert(px.end(), kTileBytes, 0);
        continue;
      }
      std::lock_guard lock(tile->mutex);
      const TilePixels p = unpack_tile_blob(tile->state.packed);
      px.insert(px.end(), p.begin(), p.end());
    }
  }
  return out;
}

bool any_alpha(const std::map<std::uint64_t, std::vector<std::uint8_t>>& layers) {
  for (const auto& [id, px] : layers)
    for (std::size_t i = 3; i < px.size(); i += 4)
      if (px[i] != 0) return true;
  return false;
}

TEST(StrokeMergeWorker, AStrokeLandedBySettlingUndoesSavesAndReopensAsPainted) {
  test::TempFolder folder("quoril-stroke-merge");
  const auto path = folder.path / "painted.quoril";
  test::FakeApp f;
  App& app = f.app;
  if (!test::attach_headless_gpu(app, 800, 600)) GTEST_SKIP() << "no headless GPU device";
  ASSERT_TRUE(install_document_in_new_tab(app, test::make_document(app, 600, 400, path, true)));
  app.canvas = make_canvas_view_input(app);
  const DocumentLayers& doc = app.live->content.layers_state;
  const UndoHistory& history = *app.live->content.undo_history;
  const auto blank = layer_pixels(doc);

  app.canvas->route_canvas_pointer_event(merge_pointer(kPointerDown, 300, 250));
  const std::size_t steps_at_press = history.undo.size();
  for (int i = 1; i <= 8; ++i) app.canvas->route_canvas_pointer_event(merge_pointer(kPointerMoved, 300 + i * 20, 250 + i * 5));
  app.canvas->route_canvas_pointer_event(merge_pointer(kPointerUp, 460, 290));
  // No frame has run: the settle waits for the stroke's end and for its merge.
  settle_canvas_paint(app);
  ASSERT_EQ(history.undo.size(), steps_at_press + 1) << "the settle did not land the stroke as one step";
  const auto painted = layer_pixels(doc);
  ASSERT_TRUE(any_alpha(painted)) << "the stroke did not reach the layer";

  test::save_in_place(app);
  {
    test::FakeApp reopened;
    open_path(reopened.app, path, OpenedBy::Command);
    ASSERT_TRUE(reopened.app.live) << "the saved document did not reopen";
    EXPECT_TRUE(layer_pixels(reopened.app.live->content.layers_state) == painted)
        << "the reopened layers are not those painted";
  }

  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_TRUE(layer_pixels(doc) == blank || !any_alpha(layer_pixels(doc))) << "undo left the stroke";
  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_TRUE(layer_pixels(doc) == painted) << "redo did not bring the stroke back as painted";
}

TEST(StrokeMergeWorker, ALayerChangedBeforeTheLandingTakesTheStrokeOverWhatItHoldsThen) {
  constexpr std::uint32_t kW = 512, kH = 256;
  auto store = make_tile_store(nullptr, 8);
  DocumentLayers doc = build_new_document(store, kW, kH, std::nullopt);
  auto history = make_empty_undo_history();
  const StrokeCommitTarget target{doc, *history, store, kW, kH};
  // Red at half opacity over the first two cells.
  ZeroPageVector<std::uint8_t> stroke;
  fresh_zero_pages(stroke, std::size_t{kW} * kH * 4);
  for (std::uint32_t y = 0; y < kTileSize; ++y)
    for (std::uint32_t x = 0; x < 2 * kTileSize; ++x) {
      std::uint8_t* px = stroke.data() + (std::size_t{y} * kW + x) * 4;
      px[0] = 255, px[3] = 255;
    }
  auto job = StrokeMergeJob::start(target, std::move(stroke), {0, 0, 2 * kTileSize - 1, kTileSize - 1}, 0.5f,
                                   StrokeMergeMode::Paint);
  ASSERT_TRUE(job && *job) << "nothing to merge";
  // Before it lands, the second cell becomes opaque blue.
  TilePixels blue(kTileBytes);
  for (std::size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = 255, blue[i + 3] = 255;
  Layer& layer = doc.layers[doc.active_layer];
  set_layer_cell(layer, 1, tile_from_pixels(store, blue));

  auto changed = (*job)->land(target);
  ASSERT_TRUE(changed) << "the landing failed";
  EXPECT_EQ(*changed, (std::vector<std::uint64_t>{0, 1}));
  ASSERT_TRUE(layer.tiles[0] && layer.tiles[1]);
  TilePixels first, second;
  {
    std::lock_guard lock(layer.tiles[0]->mutex);
    first = unpack_tile_blob(layer.tiles[0]->state.packed);
  }
  {
    std::lock_guard lock(layer.tiles[1]->mutex);
    second = unpack_tile_blob(layer.tiles[1]->state.packed);
  }
  EXPECT_GT(first[0], 0);
  EXPECT_EQ(first[2], 0);
  EXPECT_GT(second[0], 0) << "the stroke is missing from the changed cell";
  EXPECT_GT(second[2], 0) << "the change made before the landing was lost";
  EXPECT_EQ(second[3], 255);
  EXPECT_EQ(history->undo.size(), 1u);
}

}  // namespace
}  // namespace quoril
