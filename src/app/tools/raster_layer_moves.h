// Moving whole raster layers by an offset, for the commands that line chosen layers up with
// objects (align and distribute): a Text tool layer moves its text and renders it again where
// it now stands, so it stays editable there; any other layer moves its pixels by whole
// pixels, exactly, a tile at a time. What leaves the canvas is cut off, and undo puts every
// pixel back.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "app/app_parts.h"
#include "document/tile_copy.h"
#include "tiles/tile_store.h"  // GpuTileError

namespace quoril {

// The grid with every pixel moved by (dx, dy) whole pixels: what leaves the canvas is cut
// off, what the pixels leave behind is transparent. A source tile is read once; cells that end
// up empty are null; a cell whose source is unchanged keeps its tile.
std::expected<TileGrid, GpuTileError> shifted_tile_grid(const std::shared_ptr<TileStore>& store, const TileGrid& grid,
                                                        std::uint64_t tiles_across, std::uint32_t width,
                                                        std::uint32_t height, std::int64_t dx, std::int64_t dy);

// One layer to move, by its index, and by how far in canvas pixels (a layer of pixels rounds
// it to whole pixels).
struct RasterLayerMove {
  std::uint64_t index = 0;
  std::array<float, 2> by{};
};

// The moves with their pixels read and moved beside the layers, before anything changes.
struct PreparedRasterMoves {
  struct Shifted {
    std::uint64_t layer_id = 0;
    TileGrid tiles;
  };
  std::vector<Shifted> shifted;           // layers of pixels
  std::vector<RasterLayerMove> texts;     // Text tool layers, moved when applied
};

// Reads and moves the pixels of every layer of pixels in `moves`; a tile fault refuses the
// whole (recorded in the store), with nothing changed.
std::expected<PreparedRasterMoves, GpuTileError> prepare_raster_layer_moves(ToolsPart& app,
                                                                            std::span<const RasterLayerMove> moves);
// Puts the prepared moves in place, each one undo entry in the caller's open group (or a step
// of its own without one). The cells of the canvas that changed are marked for compositing.
void apply_raster_layer_moves(ToolsPart& app, PreparedRasterMoves prepared);

}  // namespace quoril
