/*
 * Checks what of an undo history goes into the document file and what comes back from it. Live
 * entries are turned into saved records, mostly encoded to bytes and decoded again, and then
 * rebuilt into a history for a grid with a given cell count. The tests cover the limits on saving,
 * misfit and damaged records on loading, an undo with a loaded step, and layers whose newest
 * pixels are on the GPU.
 */
#include "edit/saved/saved_history.h"

#include <gtest/gtest.h>

#include "records/capped_buffer.h"
#include "document/document.h"
#include "edit/gpu_painted_tiles.h"
#include "edit/undo_snapshots.h"
#include "edit/undo_steps.h"
#include "records/capped_document_sink.h"
#include "records/record_io.h"

namespace quoril {
namespace {

// Matches a canvas of 3 x 3 tiles.
constexpr std::uint64_t kCells = 9;

// Cuts `n` bytes off the end of a stored tile.
void shorten(SharedBytes& tile, std::size_t n) { tile = std::vector<std::uint8_t>(tile.begin(), tile.end() - n); }

// The step touches two cells: 2 held a solid tile before the edit and 4 was empty. It therefore
// needs a grid of at least five cells to load.
UndoEntry stroke(std::uint64_t layer, std::uint8_t value, std::optional<std::uint32_t> frame = std::nullopt) {
  return LayerTilesEntry{{TileSnapshot{2, pack_tile(std::vector<std::uint8_t>(kTileBytes, value))},
                          TileSnapshot{4, std::nullopt}},
                         frame, layer};
}

// A failed conversion is recorded as a test failure and yields an empty history, so the caller can
// carry on without a check of its own.
SavedHistory saved_of(const UndoHistory& h) {
  static auto store = make_tile_store(nullptr, 8);
  auto saved = saved_history_from_undo_history(*store, h);
  EXPECT_TRUE(saved);
  return saved ? std::move(*saved) : SavedHistory{};
}

// Writes the record as the document file does and reads it back.
SavedHistory through_bytes(const SavedHistory& saved) {
  CappedDocumentBuffer buffer;
  CappedDocumentSink sink(buffer);
  EXPECT_TRUE(encode_record(sink, saved));
  // The reader works from the buffer's bytes, so the buffer has to stay alive until decoding is
  // done.
  RecordReader reader = RecordReader::over_manifest(buffer.bytes);
  auto back = decode_record<SavedHistory>(reader);
  EXPECT_TRUE(back);
  return back ? std::move(*back) : SavedHistory{};
}

TEST(SavedHistory, RoundTripsThroughTheDocumentRecord) {
  auto store = make_tile_store(nullptr, 8);
  UndoHistory h;
  // Each stroke has its own pixel value, so the check at the end can tell which ones were kept.
  for (int i = 0; i < 20; ++i) push_undo_entry(h, stroke(1, std::uint8_t(i)));
  Layer removed = make_layer(7, "gone", kCells);
  removed.blend_mode = BlendMode::GrainMerge;
  removed.opacity = 0.5f;
  removed.tiles[3] = tile_from_pixels(store, std::vector<std::uint8_t>(kTileBytes, 9));
  push_undo_entry(h, LayerRemovedEntry{std::make_unique<Layer>(std::move(removed)), 2});
  h.redo.push_back(LayerAddedEntry{5, 11});

  SavedHistory saved = saved_of(h);
  // 20 strokes and the removed layer make 21 steps, of which the newest 16 are saved.
  EXPECT_EQ(saved.undo.size(), 16u);
  SavedHistory read = through_bytes(saved);
  EXPECT_EQ(read, saved);

  // The last argument says that the stored tiles are already packed; with false they are raw
  // pixels that get packed on loading.
  auto result = undo_history_from_saved(std::move(read), store, kCells, true);
  EXPECT_FALSE(result.dropped);
  UndoHistory* loaded = &result.history;
  recount_loaded_history(*loaded);
  EXPECT_EQ(loaded->undo.size(), 16u);
  EXPECT_EQ(loaded->redo.size(), 1u);
  EXPECT_FALSE(has_unsaved_changes(*loaded));
  const auto* layer = loaded->undo.back().as<LayerRemovedEntry>();
  ASSERT_TRUE(layer && layer->layer);
  EXPECT_EQ(layer->layer->blend_mode, BlendMode::GrainMerge);
  EXPECT_EQ(layer->layer->opacity, 0.5f);
  EXPECT_TRUE(layer->layer->tiles[3]);
  const auto* first = loaded->undo.front().as<LayerTilesEntry>();
  ASSERT_TRUE(first);
  // 21 - 16 = 5 steps were left out, so the oldest loaded step is the one at index 5.
  EXPECT_EQ(first->tiles, h.undo[5].as<LayerTilesEntry>()->tiles);
  EXPECT_FALSE(first->frame);
}

TEST(SavedHistory, UnsaveableEntriesCutOffOlderOnes) {
  UndoHistory h;
  for (int i = 0; i < 3; ++i) push_undo_entry(h, stroke(1, 1));
  push_undo_entry(h, LayerPropertiesEntry{LayerProps{}, 1});
  push_undo_entry(h, stroke(1, 2));
  push_undo_entry(h, stroke(1, 3));
  // Saving walks back from the newest step and stops at the properties entry, since a step is of
  // no use once a later one is missing. Only the two strokes after it remain.
  EXPECT_EQ(saved_of(h).undo.size(), 2u);
  // With an unsaveable step as the newest, nothing at all can be saved.
  push_undo_entry(h, GroupEntry{});
  EXPECT_TRUE(saved_of(h).undo.empty());
  push_undo_entry(h, stroke(1, 4, 3));  // an edit on an animation frame
  EXPECT_TRUE(saved_of(h).undo.empty());
  // A canvas step that keeps only what it cut is no more saveable than a whole one: the
  // strokes after it are saved and read back, the ones before it stay in memory only.
  auto moved = std::make_unique<CanvasResizeState>();
  // 768 pixels a side gives the 3 x 3 cells the history is loaded with.
  moved->width = moved->height = 256 * 3;
  moved->shift = CanvasShift{-10, -20};
  push_undo_entry(h, CanvasResizeEntry{std::move(moved)});
  EXPECT_TRUE(saved_of(h).undo.empty());
  push_undo_entry(h, stroke(1, 5));
  push_undo_entry(h, stroke(1, 6));
  const SavedHistory saved = saved_of(h);
  EXPECT_EQ(saved.undo.size(), 2u);
  auto store = make_tile_store(nullptr, 8);
  auto loaded = undo_history_from_saved(through_bytes(saved), store, kCells, true);
  EXPECT_FALSE(loaded.dropped);
  ASSERT_EQ(loaded.history.undo.size(), 2u);
  EXPECT_EQ(loaded.history.undo.back().as<LayerTilesEntry>()->tiles, h.undo.back().as<LayerTilesEntry>()->tiles);
}

// Nothing in a saved history stops a load: what does not fit drops the history with one
// warning, what the history cannot hold is trimmed, repeated cells are kept.
TEST(SavedHistory, LoadShapes) {
  auto store = make_tile_store(nullptr, 8);
  UndoHistory h;
  push_undo_entry(h, stroke(1, 5));
  SavedHistory saved = saved_of(h);

  // Three cells allow the indices 0 to 2, so cell 4 is out of range and the whole history goes,
  // although cell 2 would fit.
  auto smaller = undo_history_from_saved(saved, store, 3, true);  // the tiles lie outside
  EXPECT_TRUE(smaller.history.undo.empty());
  EXPECT_EQ(smaller.dropped,
            "the saved undo history does not fit the canvas and was discarded; the document opens without undo");

  SavedHistory damaged = saved;
  shorten(*std::get<SavedTilesChanged>(damaged.undo[0]).tiles[0].second, 1);
  auto corrupt = undo_history_from_saved(damaged, store, kCells, true);
  EXPECT_TRUE(corrupt.history.undo.empty());
  EXPECT_EQ(corrupt.dropped,
            "the saved undo history was discarded (file has a corrupt history tile); the document opens without undo");

  SavedHistory raw{{SavedTilesChanged{1, {{0, std::vector<std::uint8_t>(kTileBytes, 3)}}}}, {}};
  auto packed = undo_history_from_saved(raw, store, kCells, false);
  ASSERT_EQ(packed.history.undo.size(), 1u);
  // A solid tile packs to very little, so a size under 100 bytes shows that the raw pixels were
  // packed.
  EXPECT_LT(packed.history.undo[0].as<LayerTilesEntry>()->tiles[0].blob->size(), 100u);
  // Raw tiles must have exactly the full tile size; one byte less discards the history.
  shorten(*std::get<SavedTilesChanged>(raw.undo[0]).tiles[0].second, 1);
  EXPECT_TRUE(undo_history_from_saved(raw, store, kCells, false).dropped);

  SavedHistory wrong_layer{{SavedLayerRemoved{0, LayerData{1, "x", 0, 1, true, StoredTileList(kCells)}}}, {}};
  // Leaves eight cells in the layer against nine in the grid. A removed layer must cover the grid
  // exactly, or undo would put back a layer of another size.
  std::get<SavedLayerRemoved>(wrong_layer.undo[0]).layer.tiles.pop_back();
  auto other_grid = undo_history_from_saved(wrong_layer, store, kCells, true);
  EXPECT_TRUE(other_grid.history.undo.empty());
  EXPECT_TRUE(other_grid.dropped);

  SavedHistory many;
  many.undo.assign(kUndoEntryCap + 1, SavedLayerAdded{1});
  many.redo.assign(kUndoEntryCap + 1, SavedLayerAdded{1});
  auto trimmed = undo_history_from_saved(many, store, kCells, true);
  EXPECT_FALSE(trimmed.dropped);
  recount_loaded_history(trimmed.history);
  EXPECT_EQ(trimmed.history.undo.size(), kUndoEntryCap);
  EXPECT_EQ(trimmed.history.redo.size(), kUndoEntryCap + 1);  // only the byte cap applies there
  EXPECT_FALSE(has_unsaved_changes(trimmed.history));

  SavedTilesChanged repeated{1, {}};
  // Ten snapshots of cell 0 are more than the grid has cells, yet all of them are kept.
  repeated.tiles.assign(kCells + 1, {0, std::nullopt});
  auto kept = undo_history_from_saved(SavedHistory{{repeated}, {}}, store, kCells, true);
  EXPECT_FALSE(kept.dropped);
  ASSERT_EQ(kept.history.undo.size(), 1u);
  EXPECT_EQ(kept.history.undo[0].as<LayerTilesEntry>()->tiles.size(), kCells + 1);
}

TEST(SavedHistory, LoadedStepsUndoOnTheDocument) {
  auto store = make_tile_store(nullptr, 8);
  // 700 x 520 pixels need 3 x 3 tiles of 256, so cell 2 is the last of the top row.
  DocumentLayers doc = build_new_document(store, 700, 520, std::nullopt);
  add_raster_layer(doc, 1);
  UndoHistory h;
  std::vector<std::uint64_t> cells = {2};
  // The snapshot has to be taken before the cell is painted, so that it records the cell as empty.
  ASSERT_TRUE(push_layer_tiles_undo(h, *store, doc.layers[1], cells));
  set_layer_cell(doc.layers[1], 2, tile_from_pixels(store, std::vector<std::uint8_t>(kTileBytes, 8)));
  auto loaded = undo_history_from_saved(through_bytes(saved_of(h)), store, doc.tile_count, true);
  ASSERT_FALSE(loaded.dropped);
  SharedRecord<Timeline> timeline;
  auto outcome = undo_last_entry(loaded.history, UndoStepInputs{doc, timeline, store, 700, 520, 72, nullptr});
  EXPECT_TRUE(std::holds_alternative<UndoRefreshOutcome>(outcome));
  // The step went through bytes and still empties the cell again.
  EXPECT_FALSE(doc.layers[1].tiles[2]);
}

// A removed layer whose tile was painted on the GPU after its last read-back is saved with
// the painted pixels, not the stale packed copy.
TEST(SavedHistory, RemovedLayersAreSavedWithTheirCurrentPixels) {
  auto dev = testing::shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto store = make_gpu_tile_store(dev, 8);
  auto layer = std::make_unique<Layer>(make_layer(4, "gone", 2));
  layer->tiles[1] = blank_tile(store);
  testing::paint_gpu_copy(*dev, layer->tiles[1], testing::noise_pixels(11));
  // A fatal failure inside a helper only returns from that helper, so the test has to look for it
  // here.
  ASSERT_FALSE(HasFatalFailure());
  UndoHistory h;
  push_undo_entry(h, LayerRemovedEntry{std::move(layer), 0});

  auto saved = saved_history_from_undo_history(*store, h);
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->undo.size(), 1u);
  const auto& removed = std::get<SavedLayerRemoved>(saved->undo[0]);
  ASSERT_TRUE(removed.layer.tiles[1]);
  EXPECT_EQ(*removed.layer.tiles[1], pack_tile(testing::noise_pixels(11)));
  // Cell 0 never had a tile and stays empty in the saved layer.
  EXPECT_FALSE(removed.layer.tiles[0]);

  // The save above already read the tile back, so it is painted again to make another read-back
  // necessary. With the device fault recorded, that read-back fails and the whole save with it.
  testing::paint_gpu_copy(*dev, h.undo[0].as<LayerRemovedEntry>()->layer->tiles[1], testing::noise_pixels(12));
  record_tile_fault(*store, GpuTileError::readback("lost"));
  EXPECT_FALSE(saved_history_from_undo_history(*store, h));  // never the stale copy
}

}  // namespace
}  // namespace quoril
