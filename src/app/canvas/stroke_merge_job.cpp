/*
 * Merges a finished stroke's pixels into the active layer's tiles on a worker thread, then lands
 * the result on the calling thread. Starting it records the document, layer, edit frame and old
 * tiles, takes the undo snapshot and launches the worker, which writes only the merged tiles and
 * the done flag. Landing joins the worker before touching its output, and uses that output only if
 * the recorded state still holds; otherwise the same document gets the stroke merged afresh.
 */
#include "app/canvas/stroke_merge_job.h"

#include "common/release_off_thread.h"
#include "document/layers.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"

namespace quoril {

std::expected<std::unique_ptr<StrokeMergeJob>, GpuTileError> StrokeMergeJob::start(const StrokeCommitTarget& t,
                                                                                    ZeroPageVector<std::uint8_t> pixels,
                                                                                    const PixelRect& rect, float opacity,
                                                                                    StrokeMergeMode mode,
                                                                                    std::uint8_t layout_shift) {
  std::unique_ptr<StrokeMergeJob> job;
  if (t.doc.active_layer >= t.doc.layers.size()) return job;
  const Layer& layer = t.doc.layers[t.doc.active_layer];
  if (layer.locked || pixels.size() != PixelLayout{t.width, t.height, layout_shift}.pixels() * 4) return job;
  job.reset(new StrokeMergeJob);
  job->doc_ = &t.doc;
  job->layer_id_ = layer.id;
  job->layer_index_ = t.doc.active_layer;
  job->width_ = t.width;
  job->height_ = t.height;
  job->rect_ = rect;
  job->opacity_ = opacity;
  job->mode_ = mode;
  job->layout_shift_ = layout_shift;
  job->pixels_ = std::move(pixels);
  // merge() reads the job's fields, so all of them must be set before this call.
  job->cells_ = stroke_tiles(job->merge());
  if (job->cells_.empty()) return std::unique_ptr<StrokeMergeJob>{};
  // The snapshot reads back tiles whose GPU copy is newer, so the worker unpacks current pixels.
  auto undo = capture_tile_snapshots(*t.store, layer.tiles, job->cells_);
  if (!undo) return std::unexpected(undo.error());
  job->undo_ = std::move(*undo);
  job->edit_frame_ = t.history.current_edit_frame;
  job->old_tiles_.resize(job->cells_.size());
  // A cell past the end of the layer's tile list keeps a null entry: with 8 tiles, cell 9 stays
  // null.
  for (std::size_t i = 0; i < job->cells_.size(); ++i)
    if (job->cells_[i] < layer.tiles.size()) job->old_tiles_[i] = layer.tiles[job->cells_[i]];
  // The worker holds a bare pointer to the job, which stays valid because the job lives on the
  // heap and its destructor joins.
  job->worker_ = std::thread([j = job.get(), store = t.store, keep_alpha = layer.transparency_locked] {
    j->merged_ = merge_stroke_tiles(j->old_tiles_, keep_alpha, store, j->merge());
    // Stored last with release order, so a thread that reads true with acquire order also sees
    // merged_ complete.
    j->done_.store(true, std::memory_order_release);
  });
  return job;
}

StrokeMergeJob::~StrokeMergeJob() {
  if (worker_.joinable()) worker_.join();
}

StrokeMerge StrokeMergeJob::merge() const {
  return {pixels_, width_, height_, rect_, opacity_, mode_, layout_shift_};
}

bool StrokeMergeJob::layer_unchanged(const StrokeCommitTarget& t) const {
  if (&t.doc != doc_ || t.width != width_ || t.height != height_ || t.doc.active_layer != layer_index_ ||
      layer_index_ >= t.doc.layers.size() || t.history.current_edit_frame != edit_frame_)
    return false;
  const Layer& layer = t.doc.layers[layer_index_];
  if (layer.id != layer_id_ || layer.locked) return false;
  // Compares tile identity, not pixels: a replaced tile fails even if it looks the same.
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const TileRef now = cells_[i] < layer.tiles.size() ? layer.tiles[cells_[i]] : nullptr;
    if (now != old_tiles_[i]) return false;
  }
  return true;
}

std::expected<std::vector<std::uint64_t>, GpuTileError> StrokeMergeJob::land(const StrokeCommitTarget& t) {
  if (worker_.joinable()) worker_.join();
  std::expected<std::vector<std::uint64_t>, GpuTileError> changed;
  if (layer_unchanged(t)) {
    Layer& layer = t.doc.layers[layer_index_];
    push_undo_entry(t.history, LayerTilesEntry{std::move(undo_), edit_frame_, layer_id_});
    changed = set_merged_stroke_tiles(layer, cells_, std::move(merged_));
    if (!changed->empty()) t.doc.change_stamp = draw_layer_change_stamp();
  } else if (&t.doc == doc_) {
    merged_.clear();
    changed = commit_stroke_merge(t, merge());
  }
  old_tiles_.clear();
  // A stroke across the largest canvas leaves hundreds of megabytes resident.
  release_off_thread(std::move(pixels_));
  return changed;
}

}  // namespace quoril
