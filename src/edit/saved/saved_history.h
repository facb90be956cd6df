// The part of the undo history that travels with a saved document: the newest layer-pixel,
// layer-added and layer-removed steps on each side (at most 16 each), as the `SavedHistory`
// record of the document file, and the way back from that record to an `UndoHistory`.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "edit/undo_history.h"
#include "io/records/layer_records.h"

namespace quoril {

inline constexpr std::size_t kSavedEditsPerSide = 16;

SavedHistory saved_history_from_undo_history(const UndoHistory& history);

// Edits that point outside the canvas (a tile index, a removed layer of another grid size)
// make the history unusable: an empty history comes back, without error. Counts beyond the
// history's caps, and damaged tiles, fail the load with a message.
std::expected<UndoHistory, std::string> undo_history_from_saved(
    SavedHistory saved, const std::shared_ptr<TileStore>& store, std::uint64_t tile_count,
    bool tiles_are_packed);

UndoHistory undo_history_from_lists(std::vector<UndoEntry> undo, std::vector<UndoEntry> redo);
// The loader's last step: byte totals, caps, and the saved position of a fresh load.
void recount_loaded_history(UndoHistory& history);

}  // namespace quoril
