// Saved histories as documents meet them, opened through the load tail.
#include <gtest/gtest.h>

#include "edit/saved/saved_history.h"
#include "io/native/load/doc_restore.h"
#include "io_native/doc_restore_test_support.h"

namespace quoril {
namespace {

// Builds one step on layer 1 with a solid tile for each listed cell; a repeated cell is listed
// again, not merged.
SavedTilesChanged cells_step(std::vector<std::uint64_t> cells) {
  SavedTilesChanged step{1, {}};
  for (auto c : cells) step.tiles.emplace_back(c, test::solid_blob(1, 2, 3, 255));
  return step;
}

// On a one-cell canvas: every shape opens the document, with the history the shape allows.
TEST(SavedHistoryDocument, EveryHistoryShapeOpensTheDocument) {
  struct Case {
    const char* name;
    SavedHistory history;
    std::size_t undo_steps;
    std::size_t warnings;
  };
  SavedHistory long_side;
  // 40 steps too many are trimmed to the cap without a warning, unlike the misfits below, which
  // cost the whole history.
  long_side.undo.assign(kUndoEntryCap + 40, cells_step({0}));
  SavedHistory corrupt{{cells_step({0})}, {}};
  {
    auto& tile = *std::get<SavedTilesChanged>(corrupt.undo[0]).tiles[0].second;
    // Three bytes are left of the packed tile, too few to unpack.
    tile = std::vector<std::uint8_t>(tile.begin(), tile.begin() + 3);
  }
  const Case cases[] = {
      {"more steps than a history holds", long_side, kUndoEntryCap, 0},
      {"one cell captured three times", SavedHistory{{cells_step({0, 0, 0})}, {}}, 1, 0},
      {"a cell outside the canvas", SavedHistory{{cells_step({0, 5})}, {}}, 0, 1},
      {"a damaged tile", corrupt, 0, 1},
  };
  auto store = make_tile_store(nullptr, 8);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = test::decoded_with_layers({1});
    // The decoded document is moved into the restore, so each case builds a new one and copies its
    // history in.
    decoded.record.history = c.history;
    auto doc = restore_document(std::move(decoded), store);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->layers_state.layers.size(), 1u);
    EXPECT_EQ(doc->undo_history->undo.size(), c.undo_steps);
    // A document just opened counts as saved, even when its history was trimmed or discarded.
    EXPECT_FALSE(has_unsaved_changes(*doc->undo_history));
    // Stops the test here on a mismatch, so that the first warning is read only when there is one.
    ASSERT_EQ(doc->warnings.size(), c.warnings);
    if (c.warnings) {
      EXPECT_NE(doc->warnings[0].find("saved undo history"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace quoril
