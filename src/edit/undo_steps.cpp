#include "edit/undo_steps.h"

#include <algorithm>
#include <new>

#include "document/tile_grid.h"
#include "document/view_aids.h"
#include "common/numeric.h"
#include "edit/channel_restore.h"
#include "edit/undo_canvas_shift.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"
#include "records/scene_side_records.h"

namespace quoril {

namespace {

enum class Direction : std::uint8_t { Undo, Redo };

std::uint64_t steps_sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Installs a stored canvas: layers, folder masks, channels, timeline and size. Per-layer
// flags that the history does not own (locks, the reference flag, colour labels) stay as
// they are now on every layer that still exists; then at most one layer keeps the reference
// flag, preferring the one that held it before the restore.
// A step that only moved the canvas (its `shift` set) gets back the cells it left out, from
// the canvas as it is now, before anything changes; nothing changes when a tile cannot be read.
// Returns the geometry the inverse is thinned with, none for a step that holds every cell.
std::expected<std::optional<ShiftGeometry>, GpuTileError> complete_shifted_resize(UndoStepInputs& in,
                                                                                  CanvasResizeState& s) {
  if (!s.shift) return std::nullopt;
  const ShiftGeometry g{s.width, s.height, in.canvas_width, in.canvas_height, *s.shift};
  auto restored = restore_shifted_layers(in.store, g, s.layers, s.folder_masks, in.doc.layers, in.doc.folder_masks);
  if (!restored) return std::unexpected(restored.error());
  s.shift.reset();
  return g;
}

UndoViewOutcome apply_canvas_resize(UndoStepInputs& in, CanvasResizeEntry& e, UndoEntry& inverse_out,
                                    const std::optional<ShiftGeometry>& shifted) {
  CanvasResizeState& s = *e.state;
  DocumentLayers& doc = in.doc;
  auto [old_layers, old_active] = replace_all_layers(doc, std::move(s.layers), s.active_layer, s.width, s.height);
  std::optional<std::uint64_t> reference_holder;
  for (const auto& l : old_layers)
    if (l.reference) reference_holder = l.id;
  std::size_t holders = 0;
  for (auto& l : doc.layers) {
    for (const auto& old : old_layers) {
      if (old.id != l.id) continue;
      l.locked = old.locked;
      l.transparency_locked = old.transparency_locked;
      l.reference = old.reference;
      l.color_label = old.color_label;
    }
    if (l.reference) ++holders;
  }
  if (holders > 1)
    for (auto& l : doc.layers) l.reference = l.reference && reference_holder == l.id;
  auto state = std::make_unique<CanvasResizeState>();
  state->view_state = std::move(in.view_state);
  state->layers = std::move(old_layers);
  state->active_layer = old_active;
  state->width = in.canvas_width;
  state->height = in.canvas_height;
  state->resolution = in.resolution;
  state->channels = std::exchange(doc.selection_channels, std::move(s.channels));
  state->folder_masks = std::exchange(doc.folder_masks, std::move(s.folder_masks));
  prune_folder_links(doc);
  state->timeline = std::exchange(in.timeline, std::move(s.timeline));
  if (s.aids && in.aids) state->aids = apply_aids_undo(std::move(*s.aids), doc, *in.aids);
  if (s.panels) state->panels = std::exchange(doc.panels, std::move(*s.panels));
  if (s.recorded_strokes && in.recorded_strokes) {
    state->recorded_strokes = std::make_shared<const std::vector<VStrokeSet>>(std::move(*in.recorded_strokes));
    *in.recorded_strokes = *s.recorded_strokes;
  }
  // The other direction moves the canvas back: it keeps only what this one cuts away.
  if (shifted) {
    const ShiftGeometry back = reversed(*shifted);
    // A tile that cannot be read keeps the other direction whole.
    if (thin_shifted_layers(in.store, back, state->layers, state->folder_masks)) state->shift = back.shift;
  }
  GridSize g = grid_size_for_canvas(s.width, s.height);
  UndoViewOutcome out{std::move(s.view_state), s.width, s.height, s.resolution,
                      UndoRefresh{identity_index_list(g.tile_count), {}}};
  inverse_out = UndoEntry(CanvasResizeEntry{std::move(state)});
  return out;
}

void push_inverse(UndoHistory& h, Direction dir, UndoEntry inverse) {
  if (dir == Direction::Undo) {
    push_redo_entry(h, std::move(inverse));
    return;
  }
  std::uint64_t size = undo_entry_size(inverse);
  h.undo_bytes = h.undo_bytes > ~std::uint64_t{0} - size ? ~std::uint64_t{0} : h.undo_bytes + size;
  h.undo.push_back(std::move(inverse));
  trim_undo_history(h);
}

UndoStepOutcome step(UndoHistory& h, UndoStepInputs in, Direction dir) {
  std::vector<UndoEntry>& from = dir == Direction::Undo ? h.undo : h.redo;
  std::uint64_t& from_bytes = dir == Direction::Undo ? h.undo_bytes : h.redo_bytes;
  h.restore_failure.reset();
  if (from.empty()) {
    close_merge_windows(h);
    return UndoNothing{};
  }
  // A view-aid entry needs no tiles; everything else needs every GPU-newer tile read back
  // before anything moves, so inverses that take whole layers hold (and are sized by) their
  // current pixels.
  if (!undo_entry_is_view_aids_only(from.back()) && !read_back_gpu_newer_tiles(*in.store)) return UndoNothing{};
  // Channels that come back need their limits checked and their masks unpacked before the
  // document is touched; a refusal keeps the entry where it is.
  auto plan = plan_channel_restore(from.back(), in.doc.selection_channels);
  if (!plan) {
    h.restore_failure = plan.error();
    return UndoNothing{};
  }
  if (plan->peak_channels > in.doc.selection_channels.size()) {
    try {
      in.doc.selection_channels.reserve(plan->peak_channels);
    } catch (const std::bad_alloc&) {
      h.restore_failure = "Not enough memory for selection channels.";
      return UndoNothing{};
    }
  }

  // A step that moved the canvas is made whole first, sized again with what it now holds.
  std::optional<ShiftGeometry> shifted;
  if (auto* c = from.back().as<CanvasResizeEntry>(); c && c->state && c->state->shift) {
    const std::uint64_t thin = undo_entry_size(from.back());
    auto whole = complete_shifted_resize(in, *c->state);
    if (!whole) return UndoNothing{};
    shifted = *whole;
    from_bytes = saturating_add(steps_sat_sub(from_bytes, thin), undo_entry_size(from.back()));
  }

  close_merge_windows(h);
  UndoEntry entry = std::move(from.back());
  from.pop_back();
  ++h.change_counter;
  bool changes = undo_entry_changes_document(entry);
  from_bytes = steps_sat_sub(from_bytes, undo_entry_size(entry));

  if (auto* t = entry.as<TimelineSnapshotEntry>()) {
    std::swap(in.timeline, t->timeline);
    GridSize g = grid_size_for_canvas(in.canvas_width, in.canvas_height);
    push_inverse(h, dir, std::move(entry));
    return UndoRefreshOutcome{UndoRefresh{identity_index_list(g.tile_count), {}}};
  }
  if (auto* r = entry.as<ResolutionEntry>()) {
    float restored = r->resolution;
    push_inverse(h, dir, ResolutionEntry{in.resolution});
    return UndoViewOutcome{std::move(in.view_state), in.canvas_width, in.canvas_height, restored, {}};
  }
  if (auto* c = entry.as<CanvasResizeEntry>(); c && c->state) {
    UndoEntry inverse = GroupEntry{};
    UndoViewOutcome out = apply_canvas_resize(in, *c, inverse, shifted);
    push_inverse(h, dir, std::move(inverse));
    return out;
  }
  UndoApplyContext ctx{grid_size_for_canvas(in.canvas_width, in.canvas_height).tile_count, &in.timeline,
                       &plan->masks, in.selection, in.aids, in.recorded_strokes};
  auto applied = apply_undo_entry(in.doc, h, in.store, std::move(entry), ctx);
  if (!applied) {
    if (changes) h.saved_state_lost = true;
    return UndoNothing{};
  }
  push_inverse(h, dir, std::move(applied->inverse));
  return UndoRefreshOutcome{std::move(applied->refresh)};
}

// Moves view-aid entries (also inside groups) to `keep`; returns what is left to roll back.
std::vector<UndoEntry> split_view_aid_entries(std::vector<UndoEntry> entries, std::vector<UndoEntry>& keep) {
  std::vector<UndoEntry> rest;
  for (auto& e : entries) {
    if (e.as<ViewAidsEntry>()) {
      keep.push_back(std::move(e));
    } else if (auto* g = e.as<GroupEntry>()) {
      auto children = split_view_aid_entries(std::move(g->entries), keep);
      if (!children.empty()) rest.push_back(GroupEntry{std::move(children)});
    } else {
      rest.push_back(std::move(e));
    }
  }
  return rest;
}

void rollback_entry(UndoEntry& e, DocumentLayers& doc, const std::shared_ptr<TileStore>& store,
                    std::uint64_t tile_count, std::vector<std::uint64_t>& tiles, bool& changed) {
  if (auto* g = e.as<GroupEntry>()) {
    for (auto it = g->entries.rbegin(); it != g->entries.rend(); ++it)
      rollback_entry(*it, doc, store, tile_count, tiles, changed);
    return;
  }
  // The sound counterpart of a cancelled session restores every kind it can, not only
  // pixels: an apply whose inverse is dropped.
  auto* t = e.as<LayerTilesEntry>();
  if (t) {
    auto index = layer_index_of(doc, t->layer_id);
    if (!index) return;
    Layer& layer = doc.layers[*index];
    for (const auto& s : t->tiles) tiles.push_back(s.tile_index);
    restore_tile_snapshots(store, layer.tiles, &layer.occupancy, std::move(t->tiles));
    changed = true;
    return;
  }
  UndoHistory scratch;
  UndoApplyContext ctx{tile_count, nullptr};
  auto applied = apply_undo_entry(doc, scratch, store, std::move(e), ctx);
  if (!applied) return;
  changed = true;
  tiles.insert(tiles.end(), applied->refresh.dirty_tiles.begin(), applied->refresh.dirty_tiles.end());
}

}  // namespace

UndoStepOutcome undo_last_entry(UndoHistory& history, UndoStepInputs in) {
  return step(history, std::move(in), Direction::Undo);
}

UndoStepOutcome redo_last_entry(UndoHistory& history, UndoStepInputs in) {
  return step(history, std::move(in), Direction::Redo);
}

std::vector<std::uint64_t> rollback_undo_group(UndoHistory& h, DocumentLayers& doc,
                                               const std::shared_ptr<TileStore>& store,
                                               std::uint64_t tile_count) {
  std::vector<UndoEntry> entries = h.open_group ? std::move(*h.open_group) : std::vector<UndoEntry>{};
  h.open_group.reset();
  std::vector<UndoEntry> keep;
  std::vector<UndoEntry> rest = split_view_aid_entries(std::move(entries), keep);
  h.group_depth = 0;
  close_merge_windows(h);
  for (const auto& e : rest)
    if (undo_entry_clears_redo_in_group(e)) h.saved_state_lost = true;
  std::vector<std::uint64_t> tiles;
  bool changed = false;
  for (auto it = rest.rbegin(); it != rest.rend(); ++it) rollback_entry(*it, doc, store, tile_count, tiles, changed);
  if (changed) ++doc.revision;
  std::sort(tiles.begin(), tiles.end());
  tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
  if (!keep.empty()) push_undo_entry(h, GroupEntry{std::move(keep)});
  return tiles;
}

}  // namespace quoril
