// Reading layer cells for strokes that pick colour up from the canvas: the cells' own pixels,
// and the same made into pickup pixels (straight sRGB for a layer, opaque grey for a mask).
// A stroke that smears every layer picks up from a backdrop instead: the canvas composite as
// the stroke found it, kept copy on write, read back tile by tile as the stroke reaches it.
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

// The composite as a stroke found it when it first needed it, kept copy on write: nothing is
// copied then (a copy of the whole composite was a canvas of pixels more, a gigabyte at the
// largest size, the moment an artist smudged); the compositor, watching it
// (`Compositor::backdrop`), sets a tile's pixels aside the first time it is about to draw over
// them, in a submission ahead of the draw's, so neither the stroke's own paint nor a
// layer change made during the stroke reaches what the stroke picks up. A tile never drawn
// over since is read from the composite itself; what is kept is the tiles drawn over, about
// those the stroke paints. Main thread only.
class CompositeBackdrop {
 public:
  // `composite` must hold the document as it is now (no tile waiting for its composite).
  explicit CompositeBackdrop(const std::shared_ptr<gpu::Texture>& composite);
  // Before tile `tile` of `composite` is drawn over: its pixels, copied aside the first time
  // only, in a submission of their own (ahead of the draw's, and kept should the draw's
  // encoder be dropped); another composite than the one watched is left alone.
  void keep_tile(gpu::Device& device, const std::shared_ptr<gpu::Texture>& composite, std::uint64_t tile);
  std::size_t kept_tiles() const { return kept_count_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  friend std::expected<std::vector<std::vector<std::uint8_t>>, std::string> read_backdrop_tiles(
      gpu::Device& device, const CompositeBackdrop& backdrop, std::span<const std::uint64_t> cells);
  std::weak_ptr<gpu::Texture> composite_;  // a composite let go (the canvas resized) is not kept alive
  std::uint32_t width_ = 0, height_ = 0;
  std::uint64_t across_ = 0;
  std::vector<std::shared_ptr<gpu::Texture>> kept_;  // per tile: its pixels as first found, or none
  std::size_t kept_count_ = 0;
};

// One 262,144-byte buffer per listed cell of the backdrop: its bytes as they are (8-bit sRGB
// RGBA of the composite), zero beyond the canvas edge, and transparent where neither a kept
// tile nor the composite it watched is left. Read in chunks of at most 64 tiles, each one
// buffer, one submission and one blocking mapping. The error says what failed.
std::expected<std::vector<std::vector<std::uint8_t>>, std::string> read_backdrop_tiles(
    gpu::Device& device, const CompositeBackdrop& backdrop, std::span<const std::uint64_t> cells);

}  // namespace quoril
