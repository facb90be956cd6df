// A long interactive session (a transform or filter preview on a large canvas) collects more
// than the undo byte cap in one open group: it must still cancel to the exact starting
// pixels of every cell, and, confirmed, undo in one step to them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string_view>

#include "document/document.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"
#include "edit/undo_steps.h"

namespace quoril {
namespace {

// 23 x 23 cells of noise: every snapshot is a whole busy tile, 529 of them are past 128 MiB.
constexpr std::uint32_t kSide = 23 * 256;

std::vector<std::size_t> cell_hashes(const Layer& layer) {
  std::vector<std::size_t> out;
  for (const auto& t : layer.tiles) {
    if (!t) {
      out.push_back(0);
      continue;
    }
    std::lock_guard lock(t->mutex);
    auto px = unpack_tile_blob(t->state.packed);
    out.push_back(std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(px.data()), px.size())));
  }
  return out;
}

struct Session {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, 8);
  DocumentLayers doc = build_new_document(store, kSide, kSide, std::nullopt);
  UndoHistory history;
  SharedRecord<Timeline> timeline;

  Session() {
    add_raster_layer(doc, 1);
    std::mt19937_64 rng(7);
    TilePixels px(kTileBytes);
    for (std::uint64_t cell = 0; cell < doc.tile_count; ++cell) {
      for (std::size_t i = 0; i < px.size(); i += 8) {
        std::uint64_t v = rng();
        std::memcpy(px.data() + i, &v, 8);
      }
      set_layer_cell(doc.layers[1], cell, tile_from_pixels(store, px));
    }
  }

  // One snapshot step per cell, as a preview that redraws cell by cell does.
  void run_preview() {
    TileRef result = tile_from_pixels(store, TilePixels(kTileBytes, 3));
    for (std::uint64_t cell = 0; cell < doc.tile_count; ++cell) {
      std::vector<std::uint64_t> cells = {cell};
      ASSERT_TRUE(push_layer_tiles_undo(history, *store, doc.layers[1], cells));
      set_layer_cell(doc.layers[1], cell, result);
    }
  }
};

TEST(UndoSession, AGroupOverTheCapCancelsAndUndoesWhole) {
  Session s;
  ASSERT_EQ(s.doc.tile_count, 529u);
  const auto start = cell_hashes(s.doc.layers[1]);
  push_undo_entry(s.history, LayerTilesEntry{{TileSnapshot{0, std::nullopt}}, std::nullopt, s.doc.layers[1].id});

  begin_undo_group(s.history);
  s.run_preview();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(s.history.open_group->size(), s.doc.tile_count);  // nothing was split off
  EXPECT_EQ(s.history.undo.size(), 1u);
  auto changed = rollback_undo_group(s.history, s.doc, s.store, s.doc.tile_count);
  EXPECT_EQ(changed, identity_index_list(s.doc.tile_count));
  EXPECT_EQ(cell_hashes(s.doc.layers[1]), start);
  EXPECT_EQ(s.history.undo.size(), 1u);  // no stray step left behind

  begin_undo_group(s.history);
  s.run_preview();
  ASSERT_FALSE(HasFatalFailure());
  end_undo_group(s.history);
  // The confirmed group is the newest entry and, being over the cap, the only one.
  ASSERT_EQ(s.history.undo.size(), 1u);
  const auto* group = s.history.undo.back().as<GroupEntry>();
  ASSERT_TRUE(group);
  EXPECT_EQ(group->entries.size(), s.doc.tile_count);
  EXPECT_GT(s.history.undo_bytes, kUndoByteCap);
  EXPECT_EQ(s.history.undo_bytes, undo_entry_size(s.history.undo.back()));

  auto outcome = undo_last_entry(s.history, UndoStepInputs{s.doc, s.timeline, s.store, kSide, kSide, 72, nullptr});
  ASSERT_TRUE(std::holds_alternative<UndoRefreshOutcome>(outcome));
  EXPECT_EQ(cell_hashes(s.doc.layers[1]), start);
  EXPECT_TRUE(s.history.undo.empty());
}

}  // namespace
}  // namespace quoril
