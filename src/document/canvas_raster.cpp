/*
 * Converts between flat canvas rasters and grids of packed tiles, for RGBA pixels and for one-byte
 * mask planes. Reading first collects the blobs of a whole grid, then unpacks them in parallel
 * into a row-by-row buffer; writing packs a raster cell by cell and then makes tiles in a store
 * from the blobs. Both directions number cells row by row and leave out cells that hold nothing
 * but the default, which is transparent for pixels and 255 for masks. The default a reader fills
 * in must therefore match the one the packer drops.
 */
#include "document/canvas_raster.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>

#include "common/assert.h"
#include "document/tile_grid.h"

namespace quoril {

namespace {

constexpr std::size_t kReadBatch = 64;

// The part of a tile cell that lies on the canvas, in canvas pixels; cells at the right and bottom
// edges can be smaller than a tile.
struct CellRect {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
};

// With 3 cells across, cell 4 is column 1, row 1. The comparison with the canvas size comes before
// the subtraction because width - r.x is unsigned and would wrap for a cell beyond the edge; such
// a cell gets size 0. `across` must not be 0.
CellRect cell_rect(std::uint64_t cell, std::uint64_t across, std::uint32_t width, std::uint32_t height) {
  CellRect r;
  r.x = static_cast<std::uint32_t>(cell % across) * kTileSize;
  r.y = static_cast<std::uint32_t>(cell / across) * kTileSize;
  r.w = r.x < width ? std::min(kTileSize, width - r.x) : 0;
  r.h = r.y < height ? std::min(kTileSize, height - r.y) : 0;
  return r;
}

// Hands each present cell's unpacked pixels over, the cells on all cores (a layer of an
// 8000-pixel canvas took a fifth of a second to unpack on one): `fn` writes each cell's own
// part of its output only.
template <typename Fn>
void for_each_blob_cell(std::span<const SharedBytes> blobs, std::uint64_t cells, Fn fn) {
  // The smaller count bounds the loop, so surplus blobs are ignored and a list that is too short
  // leaves the remaining cells as the caller's buffer had them. `fn` is called from several
  // threads at once, which needs no lock as long as the cells' rectangles do not overlap.
  tbb::parallel_for(std::uint64_t{0}, std::min<std::uint64_t>(cells, blobs.size()), [&](std::uint64_t i) {
    if (!blobs[i].empty()) fn(i, unpack_tile_blob(blobs[i]));
  });
}

// N is the number of bytes per source pixel, while a tile always takes 4. `needs_tile` looks at
// one source pixel and decides whether its cell is worth storing; `write_unit` turns one source
// pixel into one tile pixel.
template <std::size_t N, typename Keep, typename Write>
CellBlobs pack_cells(std::span<const std::uint8_t> src, std::uint32_t width, std::uint32_t height,
                     std::uint8_t fill, Keep needs_tile, Write write_unit) {
  // Widening to std::size_t before multiplying matters: 70000 x 70000 pixels no longer fit in 32
  // bits.
  QUORIL_ASSERT(src.size() == std::size_t{width} * height * N, "a raster holds width x height pixels");
  GridSize g = grid_size_for_canvas(width, height);
  CellBlobs out(g.tile_count);
  TilePixels scratch(kTileBytes);
  for (std::uint64_t cell = 0; cell < g.tile_count; ++cell) {
    CellRect r = cell_rect(cell, g.tiles_across, width, height);
    bool keep = false;
    // The scan ends at the first pixel that needs a tile, so only cells full of the default are
    // read to the end.
    for (std::uint32_t y = 0; y < r.h && !keep; ++y) {
      const std::uint8_t* row = src.data() + (std::size_t{r.y + y} * width + r.x) * N;
      for (std::uint32_t x = 0; x < r.w && !keep; ++x) keep = needs_tile(row + std::size_t{x} * N);
    }
    if (!keep) continue;
    // The scratch tile is reused, so it is refilled for each kept cell; otherwise the part of an
    // edge cell outside the canvas would carry pixels of an earlier cell.
    std::fill(scratch.begin(), scratch.end(), fill);
    for (std::uint32_t y = 0; y < r.h; ++y) {
      const std::uint8_t* row = src.data() + (std::size_t{r.y + y} * width + r.x) * N;
      std::uint8_t* dst = scratch.data() + std::size_t{y} * kTileSize * 4;
      for (std::uint32_t x = 0; x < r.w; ++x) write_unit(dst + std::size_t{x} * 4, row + std::size_t{x} * N);
    }
    out[cell] = pack_tile(scratch);
  }
  return out;
}

}  // namespace

// Gives one blob per grid cell, in grid order. A store that already has a fault is refused before
// any read, and a failing batch discards the blobs gathered so far.
std::expected<std::vector<SharedBytes>, GpuTileError> snapshot_grid_blobs(const std::shared_ptr<TileStore>& store,
                                                                       const TileGrid& grid) {
  if (auto f = tile_store_fault(*store)) return std::unexpected(*f);
  // In batches, so the read-back of GPU-newer tiles holds a bounded number at a time.
  std::vector<SharedBytes> out;
  out.reserve(grid.size());
  // A grid of 150 tiles is read as 64, 64 and 22.
  for (std::size_t at = 0; at < grid.size(); at += kReadBatch) {
    const std::span<const TileRef> batch(grid.data() + at, std::min(grid.size() - at, kReadBatch));
    auto blobs = read_tile_blobs(*store, batch);
    if (!blobs) return std::unexpected(blobs.error());
    for (auto& b : *blobs) out.push_back(std::move(b));
  }
  return out;
}

namespace {

// Copies the on-canvas rows of each cell to their place in `out`, which must hold width x height x
// 4 bytes. Cells with an empty blob are not written, so their bytes stay as they were.
void blobs_into_pixels(std::span<const SharedBytes> blobs, std::uint32_t width, std::uint32_t height,
                       std::span<std::uint8_t> out) {
  GridSize g = grid_size_for_canvas(width, height);
  for_each_blob_cell(blobs, g.tile_count, [&](std::uint64_t cell, const TilePixels& px) {
    CellRect c = cell_rect(cell, g.tiles_across, width, height);
    for (std::uint32_t y = 0; y < c.h; ++y)
      std::memcpy(out.data() + (std::size_t{c.y + y} * width + c.x) * 4, px.data() + std::size_t{y} * kTileSize * 4,
                  std::size_t{c.w} * 4);
  });
}

}  // namespace

std::vector<std::uint8_t> pixels_from_blobs(std::span<const SharedBytes> blobs, std::uint32_t width,
                                            std::uint32_t height) {
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4, 0);
  blobs_into_pixels(blobs, width, height, out);
  return out;
}

// Takes the first channel of each tile pixel, the counterpart of pack_mask_cells, which writes the
// mask value to the first three. Cells without a tile read as 255.
std::vector<std::uint8_t> mask_plane_from_blobs(std::span<const SharedBytes> blobs, std::uint32_t width,
                                                std::uint32_t height) {
  GridSize g = grid_size_for_canvas(width, height);
  std::vector<std::uint8_t> out(std::size_t{width} * height, 255);
  for_each_blob_cell(blobs, g.tile_count, [&](std::uint64_t cell, const TilePixels& px) {
    CellRect c = cell_rect(cell, g.tiles_across, width, height);
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::uint32_t x = 0; x < c.w; ++x)
        out[std::size_t{c.y + y} * width + c.x + x] = px[(std::size_t{y} * kTileSize + x) * 4];
  });
  return out;
}

std::expected<std::vector<std::uint8_t>, GpuTileError> read_grid_pixels(const std::shared_ptr<TileStore>& store,
                                                                        const TileGrid& grid, std::uint32_t width,
                                                                        std::uint32_t height) {
  auto blobs = snapshot_grid_blobs(store, grid);
  if (!blobs) return std::unexpected(blobs.error());
  return pixels_from_blobs(*blobs, width, height);
}

// All blobs are read before the first write, so on an error `out` is unchanged. On success, cells
// with an empty blob keep the bytes the caller had there.
std::expected<void, GpuTileError> read_grid_pixels_into(const std::shared_ptr<TileStore>& store, const TileGrid& grid,
                                                        std::uint32_t width, std::uint32_t height,
                                                        std::span<std::uint8_t> out) {
  QUORIL_ASSERT(out.size() == std::size_t{width} * height * 4, "the pixels go into a buffer of the canvas's size");
  auto blobs = snapshot_grid_blobs(store, grid);
  if (!blobs) return std::unexpected(blobs.error());
  blobs_into_pixels(*blobs, width, height, out);
  return {};
}

std::expected<std::vector<std::uint8_t>, GpuTileError> read_grid_mask_plane(const std::shared_ptr<TileStore>& store,
                                                                            const TileGrid& grid, std::uint32_t width,
                                                                            std::uint32_t height) {
  auto blobs = snapshot_grid_blobs(store, grid);
  if (!blobs) return std::unexpected(blobs.error());
  return mask_plane_from_blobs(*blobs, width, height);
}

// Alpha alone decides: a cell whose pixels all have alpha 0 is dropped along with any colour they
// hold, while in a kept cell such pixels are copied with their colour.
CellBlobs pack_rgba_cells(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  return pack_cells<4>(
      rgba, width, height, 0, [](const std::uint8_t* p) { return p[3] != 0; },
      [](std::uint8_t* d, const std::uint8_t* s) { std::memcpy(d, s, 4); });
}

// A mask value of 128 is stored as 128, 128, 128, 255. The fill of 255 gives the area outside the
// canvas the same value as a dropped cell.
CellBlobs pack_mask_cells(std::span<const std::uint8_t> plane, std::uint32_t width, std::uint32_t height) {
  return pack_cells<1>(
      plane, width, height, 255, [](const std::uint8_t* p) { return *p != 255; },
      [](std::uint8_t* d, const std::uint8_t* s) { d[0] = d[1] = d[2] = *s, d[3] = 255; });
}

// Adds up packed sizes, not pixel sizes; a blob present in two cells counts twice.
std::uint64_t cell_blob_bytes(const CellBlobs& blobs) {
  std::uint64_t total = 0;
  for (const auto& b : blobs)
    if (b) total += b->size();
  return total;
}

// Cell i of the blobs becomes cell i of the grid, and a cell without a blob gets no tile, which
// keeps blank areas out of the store.
TileGrid grid_from_cell_blobs(const std::shared_ptr<TileStore>& store, const CellBlobs& blobs) {
  TileGrid grid(blobs.size());
  for (std::size_t i = 0; i < blobs.size(); ++i)
    if (blobs[i]) grid[i] = std::make_shared<Tile>(store, *blobs[i]);
  return grid;
}

TileGrid grid_from_rgba(const std::shared_ptr<TileStore>& store, std::span<const std::uint8_t> rgba,
                        std::uint32_t width, std::uint32_t height) {
  return grid_from_cell_blobs(store, pack_rgba_cells(rgba, width, height));
}

TileGrid mask_grid_from_plane(const std::shared_ptr<TileStore>& store, std::span<const std::uint8_t> plane,
                              std::uint32_t width, std::uint32_t height) {
  return grid_from_cell_blobs(store, pack_mask_cells(plane, width, height));
}

}  // namespace quoril
