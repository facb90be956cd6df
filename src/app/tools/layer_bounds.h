// Where a raster layer's content lies on the canvas, for the places that measure a selection
// (artboards made from or fitted to it): a text layer by the frame its text is laid out in,
// any other raster layer by the box of its pixels that are not fully transparent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "app/app_parts.h"

namespace quoril {

struct Layer;
class TileStore;

// The box (x0, y0, x1, y1 in canvas pixels, x1 and y1 past the last pixel) of the layer's
// pixels with any alpha, found tile by tile, one tile's pixels at a time; none when it has
// none or a tile cannot be read.
std::optional<std::array<float, 4>> layer_pixel_box(TileStore& store, const Layer& layer, std::uint64_t tiles_across);

// A raster layer's box: its text's laid-out box where it keeps its text and the fonts are
// known, else its pixels' box. None for a layer of another kind (graphic, fill, adjustment),
// or with nothing on it.
std::optional<std::array<float, 4>> raster_layer_bounds(ToolsPart& app, std::uint64_t layer_index);

// Whether a layer chosen in the Layers panel is a raster layer with text or pixels on it:
// cheap enough for every frame (no pixel is read).
bool raster_layer_content_chosen(const DocumentsPart& app);

}  // namespace quoril
