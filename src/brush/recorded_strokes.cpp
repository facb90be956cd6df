/*
 * Moves recorded strokes through a canvas map, one layer's set per call, and measures how far each
 * moved stroke reaches. The caller repeats the call with the same `next`, which steps past the
 * returned set, until nothing comes back. Within a stroke the samples move first and the size
 * factor follows, because the bounds are taken last from the moved copy with its final brush size.
 */
#include "brush/recorded_strokes.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

StrokeBox samples_box(const std::vector<VPoint>& points) {
  if (points.empty()) return {};
  StrokeBox b{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const VPoint& p : points) {
    b.x0 = std::min(b.x0, p.x), b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x), b.y1 = std::max(b.y1, p.y);
  }
  return b;
}

StrokeBox stroke_bounds(const VStrokeData& s, const BrushPreset& brush) {
  if (s.points.empty()) return {};
  float largest = 0.0f;
  for (const VPoint& p : s.points) largest = std::max(largest, p.size_factor);
  const float pad = recorded_stroke_pad(brush, brush.size * s.size_scale, largest, 1.0f);
  StrokeBox b = samples_box(s.points);
  return {b.x0 - pad, b.y0 - pad, b.x1 + pad, b.y1 + pad};
}

}  // namespace

float recorded_stroke_pad(const BrushPreset& brush, float size, float largest_radius, float zoom) {
  const float z = std::clamp(std::isfinite(zoom) ? zoom : 1.0f, 0.05f, 32.0f);
  const float s = std::max(size, 1.0f);
  const float spread = (1.0f + std::max(brush.size_dynamics.tilt, 0.0f)) * (1.0f + std::max(brush.size_dynamics.jitter, 0.0f));
  // A brush of size 20 with factor 1 and no tilt, jitter, taper, scatter or softness gets 20 * 0.5
  // * 1.5 + 2 = 17 pixels.
  return brush.taper_out / z + spread * s * 0.5f * std::max(largest_radius, 0.01f) * 1.5f +
         std::max(brush.scatter, 0.0f) * s + brush.edge_softness + 2.0f;
}

std::optional<TransformedStrokes> transform_recorded_strokes(std::span<const VStrokeSet> sets, std::size_t& next,
                                                             const CanvasMap& map, bool content_scaled,
                                                             std::span<const BrushPreset> brushes) {
  while (next < sets.size() && sets[next].strokes.empty()) ++next;
  if (next >= sets.size()) return std::nullopt;
  const VStrokeSet& from = sets[next++];
  const BrushPreset fallback = default_brush_preset();
  TransformedStrokes out;
  out.set.layer_id = from.layer_id;
  out.set.next_stroke_id = from.next_stroke_id;
  out.set.strokes.reserve(from.strokes.size());
  out.bounds.reserve(from.strokes.size());
  for (const VStrokeData& stroke : from.strokes) {
    VStrokeData moved = stroke;
    for (VPoint& p : moved.points) {
      // Both coordinates are read before either is written, since a swapped map takes the new x
      // from the old y.
      const float u = map.swap_axes ? p.y : p.x, v = map.swap_axes ? p.x : p.y;
      p.x = map.offset_x + map.scale_x * u;
      p.y = map.offset_y + map.scale_y * v;
    }
    const BrushPreset& brush = stroke.brush_index < brushes.size() ? brushes[stroke.brush_index] : fallback;
    if (content_scaled) {
      // The brush scales with the content, but never below a tenth of a pixel.
      const float size = std::max(brush.size * stroke.size_scale * map.scale_x, 0.1f);
      // A 20 pixel brush with factor 0.5 and scale 0.001 would shrink to 0.01, is held at 0.1 and
      // stores 0.005; a brush of size 0 stores the size itself instead of dividing by zero.
      moved.size_scale = brush.size > 0.0f ? size / brush.size : size;
    }
    out.bounds.push_back(stroke_bounds(moved, brush));
    out.set.strokes.push_back(std::move(moved));
  }
  return out;
}

}  // namespace quoril
