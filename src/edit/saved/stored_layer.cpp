/*
 * Rebuilds layers and tile grids from stored records, with `tile_blob_from_stored` as the one
 * check that stored bytes pass before a `Tile` is made from them. The grid and layer builders
 * compare the list length first, then go cell by cell and give up at the first bad tile, so no
 * half-built result reaches the caller. Both take their records by value and empty them as they
 * go.
 */
#include "edit/saved/stored_layer.h"

#include <algorithm>
#include <cmath>

#include "document/layer_tree.h"
#include "document/tile_grid.h"

namespace quoril {

namespace {

constexpr const char* kWrongTileCount = "file has a corrupt layer (wrong tile count)";
constexpr const char* kCorruptTile = "file has a corrupt tile";

}  // namespace

std::expected<SharedBytes, std::string> tile_blob_from_stored(SharedBytes bytes, StoredTileForm form,
                                                              const char* corrupt_text) {
  if (form == StoredTileForm::Packed) {
    // Checked in place without making pixels, then the bytes become the tile's own.
    if (!tile_blob_is_well_formed(bytes)) return std::unexpected(corrupt_text);
    return bytes;
  }
  // Raw pixels have no structure to verify, so the exact length is the whole test before packing.
  if (bytes.size() != kTileBytes) return std::unexpected(corrupt_text);
  return pack_tile(bytes.bytes());
}

std::expected<TileGrid, std::string> tile_grid_from_stored(const std::shared_ptr<TileStore>& store,
                                                           StoredTileList tiles,
                                                           std::uint64_t expected_count,
                                                           const char* wrong_count_text,
                                                           const char* bad_tile_text) {
  // Refusing here also keeps a wrong count from sizing the grid below.
  if (tiles.size() != expected_count) return std::unexpected(wrong_count_text);
  TileGrid grid(tiles.size());
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    if (!tiles[i]) continue;
    auto blob = tile_blob_from_stored(std::move(*tiles[i]), StoredTileForm::Packed, bad_tile_text);
    if (!blob) return std::unexpected(std::move(blob.error()));
    grid[i] = std::make_shared<Tile>(store, std::move(*blob));
    // Clears the used slot, so the source list holds nothing for this cell while the rest is
    // built.
    tiles[i].reset();
  }
  return grid;
}

std::expected<Layer, std::string> layer_from_stored(LayerData data,
                                                    const std::shared_ptr<TileStore>& store,
                                                    std::uint64_t tile_count, StoredTileForm form) {
  // Equal lengths are what keep `data.tiles[i]` in range in the loop, which counts to
  // `tile_count`.
  if (data.tiles.size() != tile_count) return std::unexpected(kWrongTileCount);
  Layer layer = make_layer(data.id, std::move(data.name), tile_count);
  for (std::uint64_t i = 0; i < tile_count; ++i) {
    if (!data.tiles[i]) continue;
    auto blob = tile_blob_from_stored(std::move(*data.tiles[i]), form, kCorruptTile);
    if (!blob) return std::unexpected(std::move(blob.error()));
    data.tiles[i].reset();
    layer.tiles[i] = std::make_shared<Tile>(store, std::move(*blob));
  }
  layer.blend_mode = static_cast<BlendMode>(layer_blend_mode(data.blend));
  // A stored opacity outside 0..1 (or NaN) never reaches the document.
  layer.opacity = std::isnan(data.opacity) ? 1.0f : std::clamp(data.opacity, 0.0f, 1.0f);
  layer.visible = data.visible;
  return layer;
}

}  // namespace quoril
