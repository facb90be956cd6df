// Rasterize Layer: a layer whose look comes from live settings (fill, adjustment, colour
// layer, clone) becomes a plain raster layer without changing the picture. Fill and colour
// layers already hold their pixels, so only the live record goes; an adjustment layer gets
// the adjusted backdrop rendered into it, refused where that cannot match the live picture.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document_commands/layer_commands.h"

namespace quoril {

struct RasterizeHooks {
  // The adjustment's reach in pixels (0: not spatial).
  std::function<std::uint32_t(const AdjustmentLayerRecord&)> adjustment_reach;
  // Whether the compositor draws this spatial adjustment layer live.
  std::function<bool(std::uint64_t layer_index)> spatial_layer_draws_live;
  // The adjustment applied in place to the canvas-sized backdrop composite (the tiles form).
  std::function<void(const AdjustmentLayerRecord&, std::vector<std::uint8_t>& pixels)> apply_adjustment;
  std::function<bool()> animation_mode;
};

// Removes fill, adjustment and colorize link with their undo entries (an adjustment layer's
// blend mode goes back to Normal); true when a colorize link was removed.
bool strip_generated_records(UndoHistory& history, DocumentLayers& doc, std::uint64_t layer_id);

bool clipped_layer_above(const DocumentLayers& doc, std::uint64_t index);
std::optional<std::uint64_t> isolating_folder_of(const DocumentLayers& doc, std::uint64_t index);
std::vector<std::uint64_t> backdrop_layers(const DocumentLayers& doc, std::uint64_t index);

// A graphic layer's objects taken out as one undo step: the layer keeps the pixels they
// drew and becomes a plain raster layer. Refused (false, nothing changed) when no layer has
// the id, the layer is locked or it holds no objects.
bool detach_vector_tree(DocumentLayers& doc, UndoHistory& history, std::uint64_t layer_id);

// A graphic layer loses its objects (`detach_vector_tree`); a live fill, adjustment,
// colorize or clone layer loses its live record as above.
void rasterize_layer(LayerCommandContext& ctx, const RasterizeHooks& hooks);

}  // namespace quoril
