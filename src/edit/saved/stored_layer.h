// From the stored form of layers and tiles back to the document's: the one way a loaded
// document's layers, masks, cels and the layers its saved history removed come back.
//
// Stored tile bytes are checked before they become a tile: packed bytes must be a blob the
// strict decoder accepts, and are then moved into the tile as they are (never copied);
// unpacked bytes, which only the oldest files hold, must be exactly one tile of pixels and
// are packed. A list whose length is not the canvas's cell count is refused. The error texts
// are the caller's, so each kind of grid names its own damage.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "document/layers.h"
#include "records/layer_records.h"

namespace quoril {

enum class StoredTileForm { Packed, Pixels };

// One stored tile as a blob; `corrupt_text` when the bytes fail their check.
std::expected<SharedBytes, std::string> tile_blob_from_stored(SharedBytes bytes, StoredTileForm form,
                                                              const char* corrupt_text);

// A grid of `expected_count` cells from a packed tile list; absent cells stay empty.
std::expected<TileGrid, std::string> tile_grid_from_stored(const std::shared_ptr<TileStore>& store,
                                                           StoredTileList tiles,
                                                           std::uint64_t expected_count,
                                                           const char* wrong_count_text,
                                                           const char* bad_tile_text);

// A layer from its stored record, with the texts "file has a corrupt layer (wrong tile
// count)" and "file has a corrupt tile". A stored opacity outside 0..1 is clamped (NaN is 1).
std::expected<Layer, std::string> layer_from_stored(LayerData data,
                                                    const std::shared_ptr<TileStore>& store,
                                                    std::uint64_t tile_count, StoredTileForm form);

}  // namespace quoril
