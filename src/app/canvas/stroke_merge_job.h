// A finished raster stroke merged into its layer off the main thread. A stroke across the
// largest canvas merges hundreds of tiles and hands a gigabyte buffer's pages back: on the
// main thread that held the release's frame a quarter second.
//
// At the finish (main thread) the job reads back and snapshots the tiles the stroke covers
// (its undo step), keeps the layer's tiles there and takes the stroke's pixels; a worker
// merges them into new tiles. Landing (main thread) sets the tiles and pushes the undo step,
// as the merge on the spot did. Should the layer have changed meanwhile (anything that reads
// or changes the document lands the job first, so this is a safeguard), the stroke is merged
// again into what the layer holds then. The pixels' pages go back to the system off the
// main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "canvas/cpu/stroke_merge.h"
#include "common/zero_pages.h"
#include "edit/undo_payloads.h"
#include "tools/stroke_commit.h"

namespace quoril {

class StrokeMergeJob {
 public:
  // Starts the merge of `pixels` (a canvas-sized stroke buffer laid out by `layout_shift`, as
  // PixelLayout) over `rect` into the target's
  // active layer. Nothing to merge (a locked or missing layer, a rectangle off the canvas, a
  // buffer of another size) gives a null job; a failed read-back the store's fault.
  static std::expected<std::unique_ptr<StrokeMergeJob>, GpuTileError> start(const StrokeCommitTarget& target,
                                                                             ZeroPageVector<std::uint8_t> pixels,
                                                                             const PixelRect& rect, float opacity,
                                                                             StrokeMergeMode mode,
                                                                             std::uint8_t layout_shift = 0);
  ~StrokeMergeJob();
  StrokeMergeJob(const StrokeMergeJob&) = delete;
  StrokeMergeJob& operator=(const StrokeMergeJob&) = delete;

  bool ready() const { return done_.load(std::memory_order_acquire); }
  // Waits for the merge and puts it in the target's document: the changed cells, ascending.
  std::expected<std::vector<std::uint64_t>, GpuTileError> land(const StrokeCommitTarget& target);
  const std::vector<std::uint64_t>& cells() const { return cells_; }

 private:
  StrokeMergeJob() = default;
  StrokeMerge merge() const;
  bool layer_unchanged(const StrokeCommitTarget& target) const;

  const DocumentLayers* doc_ = nullptr;
  std::uint64_t layer_id_ = 0, layer_index_ = 0;
  std::uint32_t width_ = 0, height_ = 0;
  PixelRect rect_{};
  float opacity_ = 1.0f;
  StrokeMergeMode mode_ = StrokeMergeMode::Paint;
  std::uint8_t layout_shift_ = 0;
  ZeroPageVector<std::uint8_t> pixels_;
  std::vector<std::uint64_t> cells_;
  std::vector<TileRef> old_tiles_, merged_;
  std::vector<TileSnapshot> undo_;
  std::optional<std::uint32_t> edit_frame_;
  std::atomic<bool> done_{false};
  std::thread worker_;
};

}  // namespace quoril
