#include "edit/saved/saved_history.h"

#include <gtest/gtest.h>

#include "io/records/capped_buffer.h"
#include "document/document.h"
#include "edit/undo_snapshots.h"
#include "edit/undo_steps.h"
#include "io/records/capped_document_sink.h"
#include "io/records/record_io.h"

namespace quoril {
namespace {

constexpr std::uint64_t kCells = 9;

UndoEntry stroke(std::uint64_t layer, std::uint8_t value, std::optional<std::uint32_t> frame = std::nullopt) {
  return LayerTilesEntry{{TileSnapshot{2, pack_tile(std::vector<std::uint8_t>(kTileBytes, value))},
                          TileSnapshot{4, std::nullopt}},
                         frame, layer};
}

// Writes the record as the document file does and reads it back.
SavedHistory through_bytes(const SavedHistory& saved) {
  CappedDocumentBuffer buffer;
  CappedDocumentSink sink(buffer);
  EXPECT_TRUE(encode_record(sink, saved));
  RecordReader reader = RecordReader::over_manifest(buffer.bytes);
  auto back = decode_record<SavedHistory>(reader);
  EXPECT_TRUE(back);
  return back ? std::move(*back) : SavedHistory{};
}

TEST(SavedHistory, RoundTripsThroughTheDocumentRecord) {
  auto store = make_tile_store(nullptr, 8);
  UndoHistory h;
  for (int i = 0; i < 20; ++i) push_undo_entry(h, stroke(1, std::uint8_t(i)));
  Layer removed = make_layer(7, "gone", kCells);
  removed.blend_mode = BlendMode::GrainMerge;
  removed.opacity = 0.5f;
  removed.tiles[3] = tile_from_pixels(store, std::vector<std::uint8_t>(kTileBytes, 9));
  push_undo_entry(h, LayerRemovedEntry{std::make_unique<Layer>(std::move(removed)), 2});
  h.redo.push_back(LayerAddedEntry{5, 11});

  SavedHistory saved = saved_history_from_undo_history(h);
  EXPECT_EQ(saved.undo.size(), 16u);
  SavedHistory read = through_bytes(saved);
  EXPECT_EQ(read, saved);

  auto loaded = undo_history_from_saved(std::move(read), store, kCells, true);
  ASSERT_TRUE(loaded);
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
  EXPECT_EQ(first->tiles, h.undo[5].as<LayerTilesEntry>()->tiles);
  EXPECT_FALSE(first->frame);
}

TEST(SavedHistory, UnsaveableEntriesCutOffOlderOnes) {
  UndoHistory h;
  for (int i = 0; i < 3; ++i) push_undo_entry(h, stroke(1, 1));
  push_undo_entry(h, LayerPropertiesEntry{LayerProps{}, 1});
  push_undo_entry(h, stroke(1, 2));
  push_undo_entry(h, stroke(1, 3));
  EXPECT_EQ(saved_history_from_undo_history(h).undo.size(), 2u);
  push_undo_entry(h, GroupEntry{});
  EXPECT_TRUE(saved_history_from_undo_history(h).undo.empty());
  push_undo_entry(h, stroke(1, 4, 3));  // an edit on an animation frame
  EXPECT_TRUE(saved_history_from_undo_history(h).undo.empty());
}

TEST(SavedHistory, LoadChecks) {
  auto store = make_tile_store(nullptr, 8);
  UndoHistory h;
  push_undo_entry(h, stroke(1, 5));
  SavedHistory saved = saved_history_from_undo_history(h);

  auto smaller = undo_history_from_saved(saved, store, 3, true);  // the tiles lie outside
  ASSERT_TRUE(smaller);
  EXPECT_TRUE(smaller->undo.empty());

  SavedHistory damaged = saved;
  std::get<SavedTilesChanged>(damaged.undo[0]).tiles[0].second->pop_back();
  auto refused = undo_history_from_saved(damaged, store, kCells, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "file has a corrupt history tile");

  SavedHistory raw{{SavedTilesChanged{1, {{0, std::vector<std::uint8_t>(kTileBytes, 3)}}}}, {}};
  auto packed = undo_history_from_saved(raw, store, kCells, false);
  ASSERT_TRUE(packed);
  EXPECT_LT(packed->undo[0].as<LayerTilesEntry>()->tiles[0].blob->size(), 100u);
  std::get<SavedTilesChanged>(raw.undo[0]).tiles[0].second->pop_back();
  EXPECT_FALSE(undo_history_from_saved(raw, store, kCells, false));

  SavedHistory wrong_layer{{SavedLayerRemoved{0, LayerData{1, "x", 0, 1, true, StoredTileList(kCells)}}}, {}};
  std::get<SavedLayerRemoved>(wrong_layer.undo[0]).layer.tiles.pop_back();
  auto dropped = undo_history_from_saved(wrong_layer, store, kCells, true);
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(dropped->undo.empty());
}

TEST(SavedHistory, CountsBeyondTheCapsAreRefused) {
  auto store = make_tile_store(nullptr, 8);
  SavedHistory many;
  many.redo.assign(kUndoEntryCap + 1, SavedLayerAdded{1});
  auto refused = undo_history_from_saved(many, store, kCells, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "file has a saved history of 257 steps, more than the 256 a history holds");

  SavedTilesChanged wide{1, {}};
  wide.tiles.assign(kCells + 1, {0, std::nullopt});
  SavedHistory too_wide{{wide}, {}};
  EXPECT_FALSE(undo_history_from_saved(too_wide, store, kCells, true));
}

TEST(SavedHistory, LoadedStepsUndoOnTheDocument) {
  auto store = make_tile_store(nullptr, 8);
  DocumentLayers doc = build_new_document(store, 700, 520, std::nullopt);
  add_raster_layer(doc, 1);
  UndoHistory h;
  std::vector<std::uint64_t> cells = {2};
  ASSERT_TRUE(push_layer_tiles_undo(h, *store, doc.layers[1], cells));
  set_layer_cell(doc.layers[1], 2, tile_from_pixels(store, std::vector<std::uint8_t>(kTileBytes, 8)));
  auto loaded = undo_history_from_saved(through_bytes(saved_history_from_undo_history(h)), store, doc.tile_count, true);
  ASSERT_TRUE(loaded);
  SharedRecord<Timeline> timeline;
  auto outcome = undo_last_entry(*loaded, UndoStepInputs{doc, timeline, store, 700, 520, 72, nullptr});
  EXPECT_TRUE(std::holds_alternative<UndoRefreshOutcome>(outcome));
  EXPECT_FALSE(doc.layers[1].tiles[2]);
}

}  // namespace
}  // namespace quoril
