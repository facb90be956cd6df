// The stroke finisher for raster strokes: the worker's finished stroke (its pixels are the
// paint engine's CPU copy) is merged into the active layer's tiles as one undo entry.
#pragma once

#include "canvas/cpu/stroke_merge.h"
#include "tiles/tile_store.h"
#include "tools/paint_engine.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

namespace quoril {

struct DocumentLayers;
struct UndoHistory;

struct StrokeCommitTarget {
  DocumentLayers& doc;
  UndoHistory& history;
  std::shared_ptr<TileStore> store;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The cells whose pixels changed (to mark for recompositing), ascending; empty when nothing
// was committed: a wait ended by poll_stroke_end (origin 2), nothing stamped, a locked or
// missing active layer, or a stroke aimed at a mask or a vector layer (not painted here).
// A read-back failure while taking the undo snapshot leaves the layer untouched.
std::expected<std::vector<uint64_t>, GpuTileError> commit_raster_stroke(
    const StrokeCommitTarget& target, const PaintEngine& engine, const StrokeCommitKey& key,
    const StrokeResult::Finished& finished);

// The merge of a stroke's pixels into the active layer as one undo entry: what
// commit_raster_stroke does once it has checked the stroke; nothing for a locked or missing
// layer or a merge of another canvas size.
std::expected<std::vector<uint64_t>, GpuTileError> commit_stroke_merge(const StrokeCommitTarget& target,
                                                                       const StrokeMerge& merge);

}  // namespace quoril
