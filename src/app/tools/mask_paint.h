// Painting onto a layer's raster mask: a finished brush stroke changes the active layer's mask
// instead of its pixels, with the formula the live stroke pass shows on screen (the mask moves
// towards the paint colour's luminance, or towards hiding while erasing, by the stroke's
// coverage x opacity). One undo step per stroke.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "tiles/tile_store.h"
#include "common/pixel_rect.h"

namespace quoril {

struct DocumentLayers;
struct UndoHistory;

struct MaskStroke {
  std::span<const std::uint8_t> stroke_rgba;  // width x height x 4, straight sRGB, alpha = coverage
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelRect rect;  // inclusive; clipped to the canvas here
  float opacity = 1.0f;
  bool erase = false;
  std::uint8_t layout_shift = 0;  // how stroke_rgba holds the canvas (PixelLayout): 0 plain rows
};

// The mask value (0 hides, 255 reveals) after one stroke pixel at coverage `cover` (0..1).
std::uint8_t mask_value_after(std::uint8_t value, const std::uint8_t* stroke_px, float cover, bool erase);

// Merges the stroke into the active layer's mask and returns the cells that changed,
// ascending. Nothing happens (empty result) when the active layer is missing, locked, has no
// mask or a disabled one, or the sizes disagree. A tile that ends up revealing everywhere is
// dropped (an empty mask cell reveals). The undo entry holds the touched cells as they were;
// a read-back failure while taking it leaves the mask untouched.
std::expected<std::vector<std::uint64_t>, GpuTileError> commit_mask_stroke(DocumentLayers& doc, UndoHistory& history,
                                                                           const std::shared_ptr<TileStore>& store,
                                                                           const MaskStroke& stroke);

}  // namespace quoril
