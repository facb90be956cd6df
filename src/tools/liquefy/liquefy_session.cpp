/*
 * Carries one stroke from the press to its undo step over a set of working buffers, one per target
 * layer. Opening fills the buffers from the layers' tiles; rendering drains the stroke's queue
 * into them and grows two rectangles, one for the whole session and one for what has not been
 * shown. Showing takes the second rectangle and writes that part of the buffers into the live
 * layers. Commit runs the end of the stroke, the rendering and the showing in that order before it
 * records anything, and falls back to the cancel path when nothing was touched.
 */
#include "tools/liquefy/liquefy_session.h"

#include <algorithm>
#include <new>

#include "common/memory_guard.h"
#include "document/canvas_raster.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "tools/liquefy/liquefy_dab.h"

namespace quoril {

namespace {

void add_rect(std::optional<PixelRect>& into, const PixelRect& r) { into = into ? union_rect(*into, r) : r; }

}  // namespace

std::expected<LiquefySession, LiquefyOpenError> open_liquefy_session(const DocumentLayers& layers,
                                                                     const std::shared_ptr<TileStore>& store,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     std::span<const std::uint64_t> targets,
                                                                     LiquefyStroke stroke) {
  LiquefySession s;
  s.stroke = std::move(stroke);
  s.width = width;
  s.height = height;
  // Widened before multiplying: 40000 x 40000 x 4 is 6.4 billion bytes, more than 32 bits hold.
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  // Asks for all the buffers at once, before the first is read. With no targets the check still
  // covers one buffer.
  if (!allocation_may_succeed(bytes * std::max<std::uint64_t>(targets.size(), 1))) return std::unexpected(LiquefyOpenError{});
  try {
    for (const std::uint64_t id : targets) {
      const auto index = layer_index_of(layers, id);
      // An id without a layer is skipped, so the session can hold fewer targets than were asked
      // for, or none.
      if (!index) continue;
      const Layer& layer = layers.layers[*index];
      auto pixels = read_grid_pixels(store, layer.tiles, width, height);
      if (!pixels) return std::unexpected(LiquefyOpenError{pixels.error()});
      s.targets.push_back(LiquefyTarget{begin_live_layer_edit(layer), std::move(*pixels)});
    }
  } catch (const std::bad_alloc&) {
    // The check above is no guarantee, so a failed allocation ends in the same fault-free error.
    return std::unexpected(LiquefyOpenError{});
  }
  return s;
}

bool render_liquefy_dabs(LiquefySession& s) {
  bool drawn = false;
  for (const LiquefyDab& dab : s.stroke.queue) {
    const auto plan = plan_liquefy_dab(dab, s.stroke, s.width, s.height);
    if (!plan) continue;
    for (LiquefyTarget& t : s.targets) apply_liquefy_dab(t.work, s.width, *plan, s.scratch);
    // The plan's ranges are half-open while this rectangle names its last pixel: columns 10 to 20
    // become 10 to 19.
    const PixelRect r{plan->dst_x0, plan->dst_y0, plan->dst_x1 - 1, plan->dst_y1 - 1};
    add_rect(s.changed, r);
    add_rect(s.pending, r);
    drawn = true;
  }
  s.stroke.queue.clear();
  return drawn;
}

std::vector<std::uint64_t> show_liquefy_changes(LiquefySession& s, DocumentLayers& layers,
                                                const std::shared_ptr<TileStore>& store) {
  if (!s.pending) return {};
  // Taking the rectangle out means a second call without new dabs returns at the line above.
  const PixelRect r = *std::exchange(s.pending, std::nullopt);
  std::vector<std::uint64_t> cells;
  for (LiquefyTarget& t : s.targets) {
    const auto index = layer_index_of(layers, t.edit.layer_id);
    if (!index) continue;
    const auto written = write_live_cells_from_canvas(t.edit, layers.layers[*index], store, s.width, s.height, r, t.work);
    cells.insert(cells.end(), written.begin(), written.end());
  }
  // Two targets can rewrite the same cell; sorting first lets unique drop the repeats.
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  return cells;
}

LiquefyCommitResult commit_liquefy_session(LiquefySession& s, DocumentLayers& layers, UndoHistory& history,
                                           const std::shared_ptr<TileStore>& store) {
  // Must come before the rendering, since it may queue the final partial dab.
  liquefy_end_stroke(s.stroke);
  render_liquefy_dabs(s);
  LiquefyCommitResult result;
  result.cells = show_liquefy_changes(s, layers, store);
  const bool touched = std::any_of(s.targets.begin(), s.targets.end(), [](const auto& t) { return !t.edit.touched.empty(); });
  if (!s.changed || !touched) {
    const auto back = cancel_liquefy_session(s, layers);
    result.cells.insert(result.cells.end(), back.begin(), back.end());
    result.outcome = LiquefyCommit::Nothing;
    return result;
  }
  // Checked for every target before the undo group opens, so a missing layer leaves the history
  // alone and the lookup in the loop below can be dereferenced.
  for (const LiquefyTarget& t : s.targets)
    if (!layer_index_of(layers, t.edit.layer_id)) {
      result.outcome = LiquefyCommit::LayerMissing;
      return result;
    }
  result.outcome = LiquefyCommit::Committed;
  begin_undo_group(history);
  for (std::size_t i = 0; i < s.targets.size(); ++i) {
    const LiquefyTarget& t = s.targets[i];
    Layer& layer = layers.layers[*layer_index_of(layers, t.edit.layer_id)];
    // After the first failure the outcome is no longer Committed, so later layers go straight to
    // the cancel. With three targets and a fault on the second, the first keeps its stroke and the
    // other two are put back.
    if (result.outcome == LiquefyCommit::Committed) {
      auto cells = commit_live_layer_edit(t.edit, layer, history, *store);
      if (cells) continue;
      result.outcome = LiquefyCommit::SnapshotFailed;
      result.fault = cells.error();
    }
    // Without a snapshot for undo this layer and the ones after it go back as they were.
    const auto back = cancel_live_layer_edit(t.edit, layer);
    result.cells.insert(result.cells.end(), back.begin(), back.end());
  }
  // Closed after a failure too, so the layers already recorded stay in one group.
  end_undo_group(history);
  std::sort(result.cells.begin(), result.cells.end());
  result.cells.erase(std::unique(result.cells.begin(), result.cells.end()), result.cells.end());
  return result;
}

// Leaves the session itself as it is; a target whose layer is gone is passed over.
std::vector<std::uint64_t> cancel_liquefy_session(const LiquefySession& s, DocumentLayers& layers) {
  std::vector<std::uint64_t> cells;
  for (const LiquefyTarget& t : s.targets)
    if (const auto index = layer_index_of(layers, t.edit.layer_id)) {
      const auto back = cancel_live_layer_edit(t.edit, layers.layers[*index]);
      cells.insert(cells.end(), back.begin(), back.end());
    }
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  return cells;
}

}  // namespace quoril
