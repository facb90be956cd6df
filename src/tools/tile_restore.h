// Puts saved tiles back into one layer: the recovery path rolls an in-progress edit back to the
// tiles it saved before the document is written as a recovery copy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quoril {

struct DocumentLayers;
struct TileStore;

struct SavedTileSlot {
  std::uint64_t slot = 0;                          // cell index in the layer's grid
  std::optional<std::vector<std::uint8_t>> blob;   // packed tile; none: the slot is empty
};

// Unknown layer ids change nothing; slots outside the grid are skipped; damaged or short blobs
// decode leniently (missing pixels transparent). Bumps the revision once the layer is found.
void restore_layer_tiles_from_blobs(DocumentLayers& doc, const std::shared_ptr<TileStore>& store,
                                    std::uint64_t layer_id, std::span<const SavedTileSlot> slots);

}  // namespace quoril
