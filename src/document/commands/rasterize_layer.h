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

#include "document/commands/layer_commands.h"

namespace quoril {

struct RasterizeHooks {
  std::function<void()> rasterize_graphic_layer;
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

void rasterize_layer(LayerCommandContext& ctx, const RasterizeHooks& hooks);

}  // namespace quoril
