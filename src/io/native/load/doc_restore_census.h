// Finding the one layer a saved side entry belongs to, over the live layers and the layers
// that removal steps of the undo history hold, and the history operations of a load.
//
// An id names a layer only when exactly one layer, live or held by the history, carries it
// (the census counts each once, saturating). The lookup then takes the first live layer with
// the id, else the layer of the first removal step of the undo list, else of the redo list.
//
// This header keeps the history behind a forward declaration, so record code (which sees
// the stored adjustment kinds) and history code never need each other's headers.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/layers.h"
#include "records/layer_records.h"

namespace quoril {

struct UndoHistory;
struct TileStore;

struct UndoHistoryDeleter {
  void operator()(UndoHistory* history) const;
};
using OwnedUndoHistory = std::unique_ptr<UndoHistory, UndoHistoryDeleter>;
OwnedUndoHistory make_empty_undo_history();

using LayerIdCensus = std::unordered_map<std::uint64_t, std::uint64_t>;

LayerIdCensus build_layer_id_census(const DocumentLayers& doc, const UndoHistory& history);
bool census_names_one(const LayerIdCensus& census, std::uint64_t id);
Layer* find_loaded_layer(DocumentLayers& doc, UndoHistory& history, const LayerIdCensus& census,
                         std::uint64_t id);
// True when the id is carried by a live layer (not only by the history).
bool is_live_layer_id(const DocumentLayers& doc, std::uint64_t id);

// Every layer the removal steps hold: the undo list, then the redo list, in list order.
void for_each_history_layer(UndoHistory& history, const std::function<void(Layer&)>& visit);
void for_each_history_layer(const UndoHistory& history,
                            const std::function<void(const Layer&)>& visit);

// Nothing in the saved history stops the load: where it is dropped (edits that do not fit
// the grid, damaged tiles) one warning says so and the document opens without undo.
OwnedUndoHistory convert_saved_history(SavedHistory saved, const std::shared_ptr<TileStore>& store,
                                       std::uint64_t tile_count, bool tiles_are_packed,
                                       std::vector<std::string>& warnings);
bool undo_history_is_empty(const UndoHistory& history);
// Byte totals, caps and the saved position of a freshly loaded document.
void settle_loaded_history(UndoHistory& history);
// The greatest layer id any undo or redo entry refers to, group members included.
std::optional<std::uint64_t> highest_history_layer_id(const UndoHistory& history);

// ---- save side ----------------------------------------------------------------------------

// The newest saveable steps of each side (see saved_history_from_undo_history).
std::expected<SavedHistory, GpuTileError> saved_history_of(TileStore& store,
                                                           const UndoHistory& history);
// The layers held by the removal steps among those saved steps, undo side first.
std::vector<const Layer*> saved_history_layers(const UndoHistory& history);

}  // namespace quoril
