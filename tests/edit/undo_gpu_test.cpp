// Undo steps over tiles whose newest pixels live only on the GPU.
#include <gtest/gtest.h>

#include "document/document.h"
#include "edit/gpu_painted_tiles.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"
#include "edit/undo_steps.h"

namespace quoril {
namespace {

using testing::noise_pixels;
using testing::paint_gpu_copy;

struct GpuDocument {
  std::shared_ptr<gpu::Device> dev = testing::shared_test_device();
  std::shared_ptr<TileStore> store;
  DocumentLayers doc;
  UndoHistory history;
  SharedRecord<Timeline> timeline;

  bool ready() {
    if (!dev) return false;
    store = make_gpu_tile_store(dev, 8);
    doc = build_new_document(store, 512, 256, std::nullopt);
    add_raster_layer(doc, 1);
    set_layer_cell(doc.layers[1], 1, blank_tile(store));
    return true;
  }
  UndoStepOutcome undo() {
    return undo_last_entry(history, UndoStepInputs{doc, timeline, store, 512, 256, 72, nullptr});
  }
};

// A removed layer's inverse holds the layer whole: it must hold, and be counted with, the
// pixels painted on the GPU, not the packed copy from before the painting.
TEST(UndoGpu, StepsReadGpuNewerTilesBackBeforeApplying) {
  GpuDocument g;
  QUORIL_REQUIRE_GPU(g.ready());
  push_undo_entry(g.history, LayerAddedEntry{1, g.doc.layers[1].id});
  TileRef painted = g.doc.layers[1].tiles[1];
  paint_gpu_copy(*g.dev, painted, noise_pixels(3));
  ASSERT_FALSE(HasFatalFailure());

  ASSERT_TRUE(std::holds_alternative<UndoRefreshOutcome>(g.undo()));
  ASSERT_EQ(g.history.redo.size(), 1u);
  {
    std::lock_guard lock(painted->mutex);
    EXPECT_FALSE(painted->state.gpu_dirty);
    EXPECT_EQ(painted->state.packed, pack_tile(noise_pixels(3)));
  }
  EXPECT_GT(g.history.redo_bytes, kTileBytes);
  EXPECT_EQ(g.history.redo_bytes, undo_entry_size(g.history.redo.back()));
}

TEST(UndoGpu, AFailedReadBackLeavesTheEntry) {
  GpuDocument g;
  QUORIL_REQUIRE_GPU(g.ready());
  push_undo_entry(g.history, LayerAddedEntry{1, g.doc.layers[1].id});
  record_tile_fault(*g.store, GpuTileError::readback("lost"));
  EXPECT_TRUE(std::holds_alternative<UndoNothing>(g.undo()));
  EXPECT_EQ(g.history.undo.size(), 1u);
  EXPECT_EQ(g.doc.layers.size(), 2u);
}

// A capture follows its list: a tile listed twice is captured twice, with the pixels painted
// on the GPU; an empty cell and an index past the grid hold no blob. A tile that needs reading
// back from a lost device captures nothing.
TEST(UndoGpu, ACaptureFollowsItsListAndAFaultCapturesNothing) {
  GpuDocument g;
  QUORIL_REQUIRE_GPU(g.ready());
  paint_gpu_copy(*g.dev, g.doc.layers[1].tiles[1], noise_pixels(5));
  ASSERT_FALSE(HasFatalFailure());
  const std::uint64_t listed[] = {1, 1, 99, 0};
  const auto shots = capture_tile_snapshots(*g.store, g.doc.layers[1].tiles, listed);
  ASSERT_TRUE(shots);
  ASSERT_EQ(shots->size(), 4u);
  const TileBlob painted = pack_tile(noise_pixels(5));
  EXPECT_EQ((*shots)[0], (TileSnapshot{1, painted}));
  EXPECT_EQ((*shots)[1], (TileSnapshot{1, painted}));
  EXPECT_EQ((*shots)[2], (TileSnapshot{99, std::nullopt}));
  EXPECT_EQ((*shots)[3], (TileSnapshot{0, std::nullopt}));
  // Painted again, the tile must be read back; with the device lost nothing is captured.
  paint_gpu_copy(*g.dev, g.doc.layers[1].tiles[1], noise_pixels(6));
  record_tile_fault(*g.store, GpuTileError::readback("lost"));
  EXPECT_FALSE(capture_tile_snapshots(*g.store, g.doc.layers[1].tiles, listed));
}

}  // namespace
}  // namespace quoril
