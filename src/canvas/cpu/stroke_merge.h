// Merging a finished raster stroke into a layer's tiles on the CPU, with the same formula the
// live stroke pass draws on screen, so the committed pixels match what the user saw.
//
// The stroke is a canvas-sized straight RGBA8 buffer (sRGB colour, alpha = coverage). Tiles
// hold premultiplied linear colour stored with the sRGB transfer function. Painting is
// source-over with coverage x opacity; erasing scales the layer by 1 - coverage; a layer
// with locked transparency keeps its alpha. Touched tiles are replaced by new tiles (tiles
// are shared with undo entries and snapshots, never written in place).
#pragma once

#include "common/pixel_rect.h"
#include "common/tiled_pixels.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quoril {

struct DocumentLayers;
struct Layer;
struct Tile;
struct TileStore;

enum class StrokeMergeMode : std::uint8_t { Paint, Erase };

struct StrokeMerge {
  std::span<const std::uint8_t> stroke_rgba;  // width x height x 4, laid out by `layout_shift`
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelRect rect;  // inclusive, clipped to the canvas by the merge
  float opacity = 1.0f;
  StrokeMergeMode mode = StrokeMergeMode::Paint;
  std::uint8_t layout_shift = 0;  // how stroke_rgba holds the canvas (PixelLayout): 0 plain rows
  PixelLayout layout() const { return {width, height, layout_shift}; }
};

// The grid cells the rectangle touches (the undo snapshot's list); empty when it misses the
// canvas.
std::vector<std::uint64_t> stroke_tiles(const StrokeMerge& merge);

// Merges into layer `layer_index` and returns the cells whose pixels changed, ascending.
// Tiles whose GPU copy is newer must have been read back first (the undo snapshot does).
std::vector<std::uint64_t> merge_stroke_into_layer(DocumentLayers& doc, std::uint64_t layer_index,
                                                   const std::shared_ptr<TileStore>& store,
                                                   const StrokeMerge& merge);

// The merge in two halves, so the first can run off the main thread: the merged tiles of the
// stroke's cells (`stroke_tiles`) from `old_tiles`, the layer's tiles there (null for empty
// cells), in the same order; null where nothing changes. It reads only its arguments and the
// old tiles under their locks. Then the merged tiles set into the layer; the changed cells.
std::vector<std::shared_ptr<Tile>> merge_stroke_tiles(std::span<const std::shared_ptr<Tile>> old_tiles, bool keep_alpha,
                                                      const std::shared_ptr<TileStore>& store, const StrokeMerge& merge);
std::vector<std::uint64_t> set_merged_stroke_tiles(Layer& layer, std::span<const std::uint64_t> cells,
                                                   std::vector<std::shared_ptr<Tile>> merged);

// One pixel of the merge: tile bytes (premultiplied, sRGB-stored) with a straight sRGB stroke
// pixel at coverage `cover` (0..1).
void merge_stroke_pixel(std::uint8_t* tile_px, const std::uint8_t* stroke_px, float cover,
                        StrokeMergeMode mode, bool keep_alpha);

// The sRGB byte of a linear value in 0..1 (rounded to nearest).
std::uint8_t linear_to_srgb_byte(float linear);

}  // namespace quoril
