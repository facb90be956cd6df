// Reading layer pixels to the CPU: whole canvas buffers, packed cell blobs, mask planes,
// thumbnails, preview cells and rectangular regions. Every read checks the tile store's
// fault first and reads present tiles in batches of at most 64 (GPU-newer tiles are read
// back, the others unpacked); a failure returns the fault and no partial result.
//
// A layer's tiles come as its grid's cells (row-major over the canvas grid, null = no tile).
// An empty span stands for a layer that does not exist: the result is transparent.
// Layer pixels are RGBA8, premultiplied in linear light, stored sRGB-encoded.
#pragma once

#include "tiles/tile.h"
#include "tiles/tile_store.h"
#include "common/canvas_size.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace quoril {


uint32_t tiles_across(CanvasSize size);
uint32_t tiles_down(CanvasSize size);
// Saturates at 4,294,967,295.
uint32_t canvas_tile_count(CanvasSize size);

using TileCells = std::span<const TileRef>;

std::expected<std::vector<uint8_t>, GpuTileError> read_layer_pixels(TileStore& store,
                                                                    CanvasSize size,
                                                                    TileCells cells);

struct CellBlob {
  uint32_t cell = 0;
  std::optional<TileBlob> blob;
};
struct PixelsAndBlobs {
  std::vector<uint8_t> pixels;
  std::vector<CellBlob> blobs;  // one per canvas cell, packed from the pixels just read
};
std::expected<PixelsAndBlobs, GpuTileError> read_layer_pixels_and_blobs(TileStore& store,
                                                                        CanvasSize size,
                                                                        TileCells cells);

struct MaskPlane {
  std::vector<uint8_t> plane;  // width x height, 255 where the mask has no tile
  bool enabled = true;
};
std::expected<MaskPlane, GpuTileError> read_back_mask_plane(TileStore& store, CanvasSize size,
                                                            TileCells mask_cells, bool enabled);

struct Thumbnail {
  std::vector<uint8_t> pixels;  // width x height RGBA8, straight sRGB colour
  uint32_t width = 0;
  uint32_t height = 0;
};
// Walks the whole list it is given.
std::expected<Thumbnail, GpuTileError> read_tile_grid_thumbnail(TileStore& store, CanvasSize size,
                                                                TileCells cells, uint32_t thumb_w,
                                                                uint32_t thumb_h);
// Walks the cells of the canvas grid only.
std::expected<Thumbnail, GpuTileError> read_layer_thumbnail(TileStore& store, CanvasSize size,
                                                            TileCells cells, uint32_t thumb_w,
                                                            uint32_t thumb_h);

// Fills the listed cells of a caller's canvas buffer with the layer's pixels converted to
// premultiplied sRGB-space colour; cells without a tile are cleared.
std::expected<void, GpuTileError> read_layer_cells_for_preview(TileStore& store, CanvasSize size,
                                                               TileCells cells,
                                                               std::span<const uint32_t> wanted,
                                                               std::span<uint8_t> buffer);

// The rectangle clipped to the canvas, in the tiles' own pixel form; zero where no tile.
std::expected<std::vector<uint8_t>, GpuTileError> read_layer_region(TileStore& store,
                                                                    CanvasSize size,
                                                                    TileCells cells, uint64_t x,
                                                                    uint64_t y, uint64_t width,
                                                                    uint64_t height);

// Thumbnail sampling: one sample per 4 x 4 block (the most opaque pixel), averaged in
// linear light per thumbnail pixel; an optional mask (thumb_w x thumb_h, 0 = skip) limits
// both steps to part of an existing thumbnail.
struct ThumbnailAccumulator {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<float> sums;     // R, G, B, A per thumbnail pixel
  std::vector<float> weights;  // samples per thumbnail pixel
  ThumbnailAccumulator(uint32_t w, uint32_t h)
      : width(w),
        height(h),
        sums(std::size_t{w} * h * 4, 0.0f),
        weights(std::size_t{w} * h, 0.0f) {}
};
void accumulate_thumbnail_block(std::span<const uint8_t> block, uint32_t cell_x, uint32_t cell_y,
                                uint32_t inside_w, uint32_t inside_h, CanvasSize canvas,
                                ThumbnailAccumulator& acc, std::span<const uint8_t> mask = {});
void finish_thumbnail_pixels(const ThumbnailAccumulator& acc, std::span<uint8_t> out,
                             std::span<const uint8_t> mask = {});

// A layer thumbnail sampled a number of cells at a time, so that a very large layer's picture
// comes together over several frames rather than holding one. Cells are taken in the order
// read_layer_thumbnail takes them: the finished pixels are the same.
class LayerThumbnailBuild {
 public:
  LayerThumbnailBuild(CanvasSize size, TileCells cells, uint32_t thumb_w, uint32_t thumb_h);
  // Samples up to `max_cells` more cells holding a tile; true once every cell is in.
  std::expected<bool, GpuTileError> step(TileStore& store, std::size_t max_cells);
  Thumbnail finish() const;

 private:
  CanvasSize size_;
  std::vector<TileRef> cells_;
  std::size_t next_ = 0;
  ThumbnailAccumulator acc_;
  TilePixels block_;          // a run blob's pixels, one cell at a time
  SharedBytes block_source_;  // the blob they are of, held so that its bytes stay its own
};

// One pixel, premultiplied in linear light, made straight: colour decoded, divided by
// alpha / 255 (capped at 1), encoded and rounded; alpha 0 and 255 are left alone.
void unpremultiply_linear_rgba8(std::span<uint8_t> pixel);

}  // namespace quoril
