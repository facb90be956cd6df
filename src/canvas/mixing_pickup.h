// Reading layer cells for strokes that pick colour up from the canvas: the cells' own pixels,
// and the same made into pickup pixels (straight sRGB for a layer, opaque grey for a mask).
// A stroke that smears every layer picks up from a backdrop instead: a private GPU copy of
// the canvas composite, read back tile by tile as the stroke reaches it.
#pragma once

#include "tiles/tile_store.h"
#include "document/tile_copy.h"
#include "common/gpu_fwd.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quoril {

// The pixels of the listed cells of a grid (premultiplied, as tiles hold them), read in
// batches of at most 64 tiles; an empty buffer for a cell without a tile.
std::expected<std::vector<std::vector<std::uint8_t>>, GpuTileError> read_grid_cells(TileStore& store,
                                                                                   const TileGrid& grid,
                                                                                   std::span<const std::uint64_t> cells);

// One 262,144-byte buffer per listed cell. A layer's pixels come back straight (un-premultiplied
// in linear light, sRGB-encoded); a cell without a tile is empty (transparent). With `mask` the
// grid is a mask's: the first byte v of each pixel gives (v, v, v, 255), and a cell without a
// tile, which reveals everything, gives 255 grey.
std::expected<std::vector<std::vector<std::uint8_t>>, GpuTileError> read_tiles_for_sampling(
    TileStore& store, const TileGrid& grid, std::span<const std::uint64_t> cells, bool mask);

// A copy of the composite texture (its size, RGBA8 sRGB, copy source and destination only).
// The copy is submitted and not waited for: a later read-back waits on the device, which
// orders it after the copy.
std::shared_ptr<gpu::Texture> copy_composite_backdrop(gpu::Device& device,
                                                      const std::shared_ptr<gpu::Texture>& composite);

// One 262,144-byte buffer per listed cell of the backdrop: its bytes as they are (8-bit sRGB
// RGBA of the composite), zero beyond the canvas edge. Read in chunks of at most 64 tiles,
// each one buffer, one submission and one blocking mapping. The error says what failed.
std::expected<std::vector<std::vector<std::uint8_t>>, std::string> read_backdrop_tiles(
    gpu::Device& device, const std::shared_ptr<gpu::Texture>& backdrop, std::span<const std::uint64_t> cells);

}  // namespace quoril
