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

struct Compositor;
struct CompositeInputs;
struct DocumentLayers;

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
// (`Compositor::backdrop`), sets a held tile's full-size pixels aside the first time it is
// about to draw over them, in a submission ahead of the draw's, so neither the stroke's own
// paint nor a layer change made during the stroke reaches what the stroke picks up. A tile
// the close level does not hold, or did not hold current at the press, is composited on its
// own when the stroke first reads it; every tile read is kept as first read, so a stroke reads
// each tile as it first found it however the close level moves meanwhile. Main thread only.
class CompositeBackdrop {
 public:
  // Watches `c`'s close level as it is now; the tiles waiting for a composite are read fresh.
  explicit CompositeBackdrop(const Compositor& c);
  // Before tile `tile` of the compositor's close level is drawn over: its pixels, copied aside
  // the first time only, in a submission of their own (ahead of the draw's, and kept should
  // the draw's encoder be dropped); a tile the close level does not hold (or that it held out
  // of date at the press) is left to be composited when read, and another close level than
  // the one watched is left alone.
  void keep_tile(gpu::Device& device, const Compositor& c, std::uint64_t tile);
  std::size_t kept_tiles() const { return kept_count_; }
  // The tile is set aside or was read: it reads as first found from now on.
  bool holds(std::uint64_t tile) const { return tile < kept_.size() && (kept_[tile] || !read_[tile].empty()); }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  friend std::expected<std::vector<std::vector<std::uint8_t>>, std::string> read_backdrop_tiles(
      Compositor& c, const DocumentLayers& doc, const CompositeInputs& in, CompositeBackdrop& backdrop,
      std::span<const std::uint64_t> cells);
  std::weak_ptr<gpu::Texture> close_;  // a close level let go (or another made) is not kept alive
  std::uint32_t width_ = 0, height_ = 0;
  std::uint64_t across_ = 0;
  std::vector<std::shared_ptr<gpu::Texture>> kept_;  // per tile: its pixels as first found, or none
  std::vector<std::vector<std::uint8_t>> read_;      // per tile: its pixels as first read, or none
  std::vector<std::uint8_t> stale_at_press_;         // per tile: the close level did not hold it current
  std::size_t kept_count_ = 0;
};

// One 262,144-byte buffer per listed cell of the backdrop: its bytes as they are (8-bit sRGB
// RGBA of the composite), zero beyond the canvas edge. A cell first read here is composited on
// its own unless the watched close level still holds it as the press found it. The error says
// what failed.
std::expected<std::vector<std::vector<std::uint8_t>>, std::string> read_backdrop_tiles(
    Compositor& c, const DocumentLayers& doc, const CompositeInputs& in, CompositeBackdrop& backdrop,
    std::span<const std::uint64_t> cells);

}  // namespace quoril
