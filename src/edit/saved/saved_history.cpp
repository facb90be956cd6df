/*
 * Turns the newest saveable run of the undo and redo lists into stored records and rebuilds both
 * lists from them. Saving copies tile blobs and can fail when a removed layer's pixels cannot be
 * captured. Loading first measures both sides against the canvas, then rebuilds entry by entry,
 * and a failure on either side yields an empty history plus a warning. Byte totals and the saved
 * position are not stored but counted again from the rebuilt lists, the last time in
 * `recount_loaded_history`.
 */
#include "edit/saved/saved_history.h"
#include "common/overloaded.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "document/tile_grid.h"
#include "edit/saved/stored_layer.h"
#include "edit/undo_snapshots.h"

namespace quoril {

namespace {

constexpr const char* kCorruptHistoryTile = "file has a corrupt history tile";

// Tile steps that carry a `frame` are refused because the saved record has only a layer id and
// tiles, so the frame would be lost.
bool saveable(const UndoEntry& e) {
  if (auto t = e.as<LayerTilesEntry>()) return !t->frame;
  return e.as<LayerAddedEntry>() || e.as<LayerRemovedEntry>();
}

// The layer's stored record with its current pixels (GPU-newer tiles read back first).
std::expected<LayerData, GpuTileError> layer_data_of(TileStore& store, const Layer& l) {
  // The index list covers the layer's whole grid, since loading refuses a removed layer whose tile
  // list is not exactly as long as the canvas's cell count.
  auto cells = capture_tile_snapshots(store, l.tiles, identity_index_list(l.tiles.size()));
  if (!cells) return std::unexpected(cells.error());
  LayerData d;
  d.id = l.id;
  d.name = l.name;
  d.blend = layer_blend_index(static_cast<std::uint32_t>(l.blend_mode));
  d.opacity = l.opacity;
  d.visible = l.visible;
  d.tiles.reserve(cells->size());
  for (auto& c : *cells) d.tiles.push_back(std::move(c.blob));
  return d;
}

// Takes only entries that `saveable` accepts: after the first two kinds fail to match, the entry
// is dereferenced as a removal without a test. `save_side` keeps to this by starting at the
// saveable tail.
std::expected<SavedEdit, GpuTileError> saved_edit_of(TileStore& store, const UndoEntry& e) {
  if (auto t = e.as<LayerTilesEntry>()) {
    SavedTilesChanged s{t->layer_id, {}};
    for (const auto& snap : t->tiles) s.tiles.emplace_back(snap.tile_index, snap.blob);
    return s;
  }
  if (auto a = e.as<LayerAddedEntry>()) return SavedLayerAdded{a->index};
  const auto& r = *e.as<LayerRemovedEntry>();
  if (!r.layer) return SavedLayerRemoved{r.index, LayerData{}};
  auto layer = layer_data_of(store, *r.layer);
  if (!layer) return std::unexpected(layer.error());
  return SavedLayerRemoved{r.index, std::move(*layer)};
}

std::expected<std::vector<SavedEdit>, GpuTileError> save_side(TileStore& store, const std::vector<UndoEntry>& list) {
  std::vector<SavedEdit> out;
  // Keeps list order, oldest first. With 20 entries and a tail of 16, entries 4 to 19 are written.
  for (std::size_t i = list.size() - saved_tail_length(list); i < list.size(); ++i) {
    auto edit = saved_edit_of(store, list[i]);
    if (!edit) return std::unexpected(edit.error());
    out.push_back(std::move(*edit));
  }
  return out;
}

// Compares an edit with the canvas without touching tile bytes. An added layer passes because its
// record holds just a list index, nothing that depends on the grid.
bool fits_canvas(const SavedEdit& e, std::uint64_t tile_count) {
  return std::visit(Overloaded{
                        [&](const SavedTilesChanged& t) {
                          return std::all_of(t.tiles.begin(), t.tiles.end(),
                                             [&](const auto& p) { return p.first < tile_count; });
                        },
                        [](const SavedLayerAdded&) { return true; },
                        [&](const SavedLayerRemoved& r) { return r.layer.tiles.size() == tile_count; },
                    },
                    e);
}

std::expected<UndoEntry, std::string> entry_of(SavedEdit e, const std::shared_ptr<TileStore>& store,
                                               std::uint64_t tile_count, bool packed) {
  const auto form = packed ? StoredTileForm::Packed : StoredTileForm::Pixels;
  if (auto* t = std::get_if<SavedTilesChanged>(&e)) {
    LayerTilesEntry entry{{}, std::nullopt, t->layer_id};
    entry.tiles.reserve(t->tiles.size());
    for (auto& [index, bytes] : t->tiles) {
      if (index >= tile_count) return std::unexpected(kCorruptHistoryTile);
      std::optional<TileBlob> blob;
      // A cell stored without bytes stays a snapshot without a blob; it is a valid state, not
      // damage.
      if (bytes) {
        auto b = tile_blob_from_stored(std::move(*bytes), form, kCorruptHistoryTile);
        if (!b) return std::unexpected(b.error());
        blob = std::move(*b).take();
      }
      entry.tiles.push_back(TileSnapshot{index, std::move(blob)});
    }
    return UndoEntry(std::move(entry));
  }
  if (auto* a = std::get_if<SavedLayerAdded>(&e)) return UndoEntry(LayerAddedEntry{a->index, std::nullopt});
  auto& r = std::get<SavedLayerRemoved>(e);
  // A removed layer is restored as any layer of the file is, with the same texts.
  auto layer = layer_from_stored(std::move(r.layer), store, tile_count, form);
  if (!layer) return std::unexpected(layer.error());
  return UndoEntry(LayerRemovedEntry{std::make_unique<Layer>(std::move(*layer)), r.index});
}

// Uses up the records and stops at the first bad one. The entries built so far are thrown away, so
// callers get a full side or an error.
std::expected<std::vector<UndoEntry>, std::string> entries_of(std::vector<SavedEdit> side,
                                                              const std::shared_ptr<TileStore>& store,
                                                              std::uint64_t tile_count, bool packed) {
  std::vector<UndoEntry> out;
  out.reserve(side.size());
  for (auto& e : side) {
    auto entry = entry_of(std::move(e), store, tile_count, packed);
    if (!entry) return std::unexpected(entry.error());
    out.push_back(std::move(*entry));
  }
  return out;
}

std::uint64_t list_bytes(const std::vector<UndoEntry>& list) {
  std::uint64_t n = 0;
  for (const auto& e : list) {
    std::uint64_t s = undo_entry_size(e);
    // Adds with a ceiling: when n + s would wrap past the 64-bit maximum, the total stays at the
    // maximum instead of becoming small and slipping under a byte cap.
    n = n > ~std::uint64_t{0} - s ? ~std::uint64_t{0} : n + s;
  }
  return n;
}

}  // namespace

std::size_t saved_tail_length(const std::vector<UndoEntry>& list) {
  // Example: of 20 entries, start is 4. If entry 10 cannot be saved, the walk back from the end
  // stops at 11 and the result is 9. Skipping over entry 10 instead would leave older steps to be
  // undone on a state they were not recorded against.
  std::size_t start = list.size() > kSavedEditsPerSide ? list.size() - kSavedEditsPerSide : 0;
  // One unsaveable entry cuts off everything older than it.
  std::size_t first = list.size();
  while (first > start && saveable(list[first - 1])) --first;
  return list.size() - first;
}

// Both sides must succeed; a failed read-back on the redo side also discards the finished undo
// side.
std::expected<SavedHistory, GpuTileError> saved_history_from_undo_history(TileStore& store,
                                                                          const UndoHistory& history) {
  auto undo = save_side(store, history.undo);
  if (!undo) return std::unexpected(undo.error());
  auto redo = save_side(store, history.redo);
  if (!redo) return std::unexpected(redo.error());
  return SavedHistory{std::move(*undo), std::move(*redo)};
}

LoadedUndoHistory undo_history_from_saved(SavedHistory saved, const std::shared_ptr<TileStore>& store,
                                          std::uint64_t tile_count, bool tiles_are_packed) {
  // The counts need no check of their own: the record decoder's budget already bounds what
  // they can allocate, and the lists are trimmed to the history's caps once installed.
  for (const auto* side : {&saved.undo, &saved.redo})
    for (const auto& e : *side)
      if (!fits_canvas(e, tile_count))
        return {UndoHistory{},
                "the saved undo history does not fit the canvas and was discarded; the document opens "
                "without undo"};
  auto dropped = [](const std::string& why) {
    return LoadedUndoHistory{
        UndoHistory{}, fmt::format("the saved undo history was discarded ({}); the document opens without undo", why)};
  };
  // Runs after the canvas check has passed for both sides, so a misplaced edit is found before any
  // tile is decoded or packed. The records are moved from here on and `saved` must not be read
  // again.
  auto undo = entries_of(std::move(saved.undo), store, tile_count, tiles_are_packed);
  if (!undo) return dropped(undo.error());
  auto redo = entries_of(std::move(saved.redo), store, tile_count, tiles_are_packed);
  if (!redo) return dropped(redo.error());
  return {undo_history_from_lists(std::move(*undo), std::move(*redo)), std::nullopt};
}

UndoHistory undo_history_from_lists(std::vector<UndoEntry> undo, std::vector<UndoEntry> redo) {
  UndoHistory h;
  h.undo = std::move(undo);
  h.redo = std::move(redo);
  h.undo_bytes = list_bytes(h.undo);
  h.redo_bytes = list_bytes(h.redo);
  // Places the saved mark at the present end of the undo list, so the history starts out level
  // with the file.
  h.saved_position = count_document_changes(h.undo);
  return h;
}

// Works on whatever lists it is given and trusts none of their totals: both are summed first,
// because the trimming below depends on them.
void recount_loaded_history(UndoHistory& h) {
  h.undo_bytes = list_bytes(h.undo);
  h.redo_bytes = list_bytes(h.redo);
  trim_undo_history(h);
  std::size_t drop = 0;
  // Drops from the front, the same end that `saved_tail_length` cuts, and keeps at least one entry
  // even if it alone exceeds the cap. With a cap of 80 and sizes 50, 40, 30, the total of 120
  // falls to 70 after one drop.
  while (h.redo.size() - drop >= 2 && h.redo_bytes > kUndoByteCap) {
    std::uint64_t s = undo_entry_size(h.redo[drop]);
    // The floor at 0 matters because a total that hit its ceiling in `list_bytes` is not an exact
    // sum.
    h.redo_bytes = h.redo_bytes > s ? h.redo_bytes - s : 0;
    ++drop;
  }
  h.redo.erase(h.redo.begin(), h.redo.begin() + std::ptrdiff_t(drop));
  // Must follow `trim_undo_history`, which can shorten the undo list and make an earlier count too
  // high.
  h.saved_position = count_document_changes(h.undo);
  h.saved_state_lost = false;
}

}  // namespace quoril
