// The part of the undo history that travels with a saved document: the newest layer-pixel,
// layer-added and layer-removed steps on each side (at most 16 each), as the `SavedHistory`
// record of the document file, and the way back from that record to an `UndoHistory`.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "edit/undo_history.h"
#include "records/layer_records.h"

namespace quoril {

inline constexpr std::size_t kSavedEditsPerSide = 16;

// The saved form of both sides. Removed layers are stored with their current pixels: tiles
// whose GPU copy is newer are read back first, which fails with the store's fault.
std::expected<SavedHistory, GpuTileError> saved_history_from_undo_history(TileStore& store,
                                                                          const UndoHistory& history);
// How many of the list's newest entries the saved form keeps.
std::size_t saved_tail_length(const std::vector<UndoEntry>& list);

// The history a loaded document opens with, and, when the saved history had to be dropped,
// the one warning line the load shows for it.
struct LoadedUndoHistory {
  UndoHistory history;
  std::optional<std::string> dropped;
};

// Nothing in a saved history stops a document from opening. Edits that point outside the
// canvas (a tile index, a removed layer of another grid size) or a damaged tile drop the
// whole history; sides longer than the history holds are trimmed by
// `recount_loaded_history`. Repeated cells within one step are kept, as captures make them.
LoadedUndoHistory undo_history_from_saved(SavedHistory saved, const std::shared_ptr<TileStore>& store,
                                          std::uint64_t tile_count, bool tiles_are_packed);

UndoHistory undo_history_from_lists(std::vector<UndoEntry> undo, std::vector<UndoEntry> redo);
// The loader's last step: byte totals, caps, and the saved position of a fresh load.
void recount_loaded_history(UndoHistory& history);

}  // namespace quoril
