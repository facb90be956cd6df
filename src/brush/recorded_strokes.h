// Recorded brush strokes following a canvas transform (Canvas Size, the turns and flips,
// Image Size): every sample moves with the canvas, each stroke's bounds are measured again
// around its moved samples with the reach of its brush, and when the content is resized the
// stroke's brush size follows.
//
// The stored stroke record names its brush by index into the document's brushes and scales
// it by its own size factor; it keeps no bounds and no view zoom, so the bounds are returned
// beside the strokes and measured at zoom 1, and a resize scales the size factor (a stroke
// cannot carry its own taper lengths).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brush/brush_preset.h"
#include "common/pixel_resize.h"
#include "records/scene_side_records.h"

namespace quoril {

struct StrokeBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const StrokeBox&, const StrokeBox&) = default;
};

// One layer's strokes after the transform, in their order, with the bounds of each.
struct TransformedStrokes {
  VStrokeSet set;
  std::vector<StrokeBox> bounds;
};

// The next set from `next` on that holds strokes, transformed; `next` moves past it. None when
// no set is left (sets without strokes are passed over: their layers stay as they are).
// `brushes` are the document's brushes that the strokes index; a stroke whose index is out of
// range is measured with the default brush. `content_scaled` is set when the canvas is
// resized together with its content.
std::optional<TransformedStrokes> transform_recorded_strokes(std::span<const VStrokeSet> sets, std::size_t& next,
                                                             const CanvasMap& map, bool content_scaled,
                                                             std::span<const BrushPreset> brushes);

// How far a stroke of this brush (its size already scaled by the stroke) reaches past its
// samples, canvas pixels; `largest_radius` is the largest sample size factor.
float recorded_stroke_pad(const BrushPreset& brush, float size, float largest_radius, float zoom);

}  // namespace quoril
