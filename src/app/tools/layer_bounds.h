// Where a raster layer's content lies on the canvas, for the places that measure a selection
// (artboards made from or fitted to it): a text layer by the frame its text is laid out in,
// any other raster layer by the box of its pixels that are not fully transparent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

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

// The ids of the raster layers chosen in the Layers panel that a selection export or an
// export set takes: shown, with text or pixels on them.
std::vector<std::uint64_t> chosen_raster_layer_ids(ToolsPart& app);

// A raster layer chosen in the Layers panel that moves with the chosen objects when they are
// aligned or distributed, and its box.
struct ChosenRasterLayer {
  std::uint64_t index = 0;
  std::array<float, 4> box{};
};
// Those layers, in the order they stand: above the paper, shown, unlocked, not keyed through a
// transform at this frame, and either a Text tool layer that keeps its text or a plain layer of
// pixels (not a clone, colour, stroke or placed-image layer), with something on it.
std::vector<ChosenRasterLayer> movable_chosen_raster_layers(ToolsPart& app);
// Those layers kept while nothing they depend on changes (which layers are chosen, their
// tiles, text, lock and visibility, the document's revision, the fonts), for what asks every
// frame: the box drawn round what is chosen.
struct ChosenRasterLayerCache {
  std::vector<std::uintptr_t> key;
  std::vector<ChosenRasterLayer> layers;
};
const std::vector<ChosenRasterLayer>& cached_movable_chosen_raster_layers(ToolsPart& app, ChosenRasterLayerCache& cache);
// How many chosen layers may be among them, without reading a pixel: cheap enough for every
// frame. A layer whose pixels turn out all transparent is counted.
std::uint64_t movable_chosen_raster_layer_count(DocumentsPart& app);

}  // namespace quoril
