// Layer grids as dense canvas rasters and back, on the CPU: a layer's pixels as one
// canvas-sized RGBA buffer, a mask as a byte plane, and dense rasters cut into per-cell
// packed blobs or tiles. Structural commands (merge, mask bake, canvas resize) use these;
// GPU-newer tiles are read back through the installed read-back first.
//
// Pixels stay in the tiles' own form: premultiplied in linear light, stored sRGB-encoded.
// A cell in which no pixel has non-zero alpha gets no tile; a mask cell that is 255 over its
// whole inside part gets none either (a missing mask tile reveals everything).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "document/tile_copy.h"

namespace quoril {

// One entry per canvas cell, row-major; none for a cell that needs no tile.
using CellBlobs = std::vector<std::optional<TileBlob>>;

// A grid's packed blobs, one per cell (empty: no tile), GPU-newer tiles read back first: a
// snapshot a worker may unpack while the grid itself changes on.
std::expected<std::vector<SharedBytes>, GpuTileError> snapshot_grid_blobs(const std::shared_ptr<TileStore>& store,
                                                                       const TileGrid& grid);
// The snapshot as a canvas raster and as a mask plane, as the two readers below give them.
std::vector<std::uint8_t> pixels_from_blobs(std::span<const SharedBytes> blobs, std::uint32_t width,
                                            std::uint32_t height);
std::vector<std::uint8_t> mask_plane_from_blobs(std::span<const SharedBytes> blobs, std::uint32_t width,
                                                std::uint32_t height);

std::expected<std::vector<std::uint8_t>, GpuTileError> read_grid_pixels(
    const std::shared_ptr<TileStore>& store, const TileGrid& grid, std::uint32_t width,
    std::uint32_t height);
// The same into `out` (width x height x 4 bytes that read zero, as fresh zero pages do): an
// empty cell is not written, so it costs no memory there.
std::expected<void, GpuTileError> read_grid_pixels_into(const std::shared_ptr<TileStore>& store, const TileGrid& grid,
                                                        std::uint32_t width, std::uint32_t height,
                                                        std::span<std::uint8_t> out);
// 255 where the grid has no tile; the value is the tile's red byte.
std::expected<std::vector<std::uint8_t>, GpuTileError> read_grid_mask_plane(
    const std::shared_ptr<TileStore>& store, const TileGrid& grid, std::uint32_t width,
    std::uint32_t height);

CellBlobs pack_rgba_cells(std::span<const std::uint8_t> rgba, std::uint32_t width,
                          std::uint32_t height);
CellBlobs pack_mask_cells(std::span<const std::uint8_t> plane, std::uint32_t width,
                          std::uint32_t height);
std::uint64_t cell_blob_bytes(const CellBlobs& blobs);
TileGrid grid_from_cell_blobs(const std::shared_ptr<TileStore>& store, const CellBlobs& blobs);

// A fresh grid of the canvas holding the buffer's pixels (premultiplied form).
TileGrid grid_from_rgba(const std::shared_ptr<TileStore>& store, std::span<const std::uint8_t> rgba,
                        std::uint32_t width, std::uint32_t height);
// A mask grid from a coverage plane: no tiles where the plane is 255.
TileGrid mask_grid_from_plane(const std::shared_ptr<TileStore>& store,
                              std::span<const std::uint8_t> plane, std::uint32_t width,
                              std::uint32_t height);

}  // namespace quoril
