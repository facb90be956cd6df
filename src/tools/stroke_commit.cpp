/*
 * Folds a finished stroke into the active layer. commit_raster_stroke screens out strokes that
 * don't belong there and packs the rest into a StrokeMerge; commit_stroke_merge checks the layer,
 * lists the tiles the stroke covers, records them for undo and then merges. An empty vector is a
 * success with nothing to recomposite, while an error comes only from the undo step.
 */
#include "tools/stroke_commit.h"

#include "canvas/cpu/stroke_merge.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"

namespace quoril {

std::expected<std::vector<uint64_t>, GpuTileError> commit_raster_stroke(const StrokeCommitTarget& t,
                                                                        const PaintEngine& engine,
                                                                        const StrokeCommitKey& key,
                                                                        const StrokeResult::Finished& finished) {
  if (key.origin == 2 || key.on_mask || key.to_vector || !finished.dirty) return std::vector<uint64_t>{};
  if (engine.width != t.width || engine.height != t.height) return std::vector<uint64_t>{};
  // `*finished.dirty` relies on the test above having returned for an empty one.
  return commit_stroke_merge(t, {engine.stroke_pixels, t.width, t.height, *finished.dirty, key.opacity,
                                 key.erase ? StrokeMergeMode::Erase : StrokeMergeMode::Paint,
                                 engine.stroke_layout.shift});
}

std::expected<std::vector<uint64_t>, GpuTileError> commit_stroke_merge(const StrokeCommitTarget& t,
                                                                       const StrokeMerge& merge) {
  if (t.doc.active_layer >= t.doc.layers.size()) return std::vector<uint64_t>{};
  Layer& layer = t.doc.layers[t.doc.active_layer];
  if (layer.locked || merge.width != t.width || merge.height != t.height) return std::vector<uint64_t>{};
  const std::vector<uint64_t> cells = stroke_tiles(merge);
  if (cells.empty()) return std::vector<uint64_t>{};
  // The snapshot has to come before the merge, since it must hold the old pixels; returning on
  // failure here leaves the layer as it was.
  if (auto pushed = push_layer_tiles_undo(t.history, *t.store, layer, cells); !pushed)
    return std::unexpected(pushed.error());
  std::vector<uint64_t> changed = merge_stroke_into_layer(t.doc, t.doc.active_layer, t.store, merge);
  if (!changed.empty()) {
    t.doc.change_stamp = draw_layer_change_stamp();
  }
  return changed;
}

}  // namespace quoril
