/*
 * Strokes a polyline by turning it into evenly spaced dabs and stamping them in one batch. Both
 * steps take their brush from shape_brush, so spacing and stamping agree on the size.
 * stamp_polyline_with_brush finds a clipped canvas box, moves the dabs into its coordinates,
 * renders into buffers of that size and returns the colours together with the box that places
 * them.
 */
#include "tools/shapes/brush_polyline.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "brush/brush_math.h"
#include "brush/stamp_worker.h"
#include "brush/stroke_builder.h"
#include "common/channel.h"

namespace quoril {

namespace {

// The brush as the shape paints it: the shape's width, and nothing that follows the pen.
BrushPreset shape_brush(const BrushPreset& preset, float width) {
  BrushPreset p = preset;
  p.size = std::max(width, 1.0f);
  p.size_dynamics.enabled = false;
  p.flow_dynamics.enabled = false;
  p.roundness_dynamics.enabled = false;
  return p;
}

// Each dab's share of the paint: the flow, times the opacity spread over the dabs that overlap
// at this spacing, so the finished line shows about the brush's opacity.
float shape_dab_opacity(const BrushPreset& p) {
  return std::clamp(p.flow, 0.0f, 1.0f) * per_dab_flow(p.opacity, p.spacing);
}

}  // namespace

std::vector<Dab> polyline_dabs(std::span<const std::array<float, 2>> points, bool closed, float width,
                               const BrushPreset& preset) {
  std::vector<Dab> dabs;
  if (points.size() < 2) return dabs;
  const BrushPreset p = shape_brush(preset, width);
  // The floor of 1 keeps the loop below advancing even when the spacing is 0.
  const float step = std::max(p.spacing * p.size, 1.0f);
  const float opacity = shape_dab_opacity(p);
  const auto dab_at = [&](float x, float y, float direction) {
    Dab d;
    d.x = x;
    d.y = y;
    d.radius = p.size * 0.5f;
    d.opacity = opacity;
    d.hardness = p.hardness;
    d.angle = (p.angle_mode == AngleMode::Fixed ? 0.0f : direction) + p.angle;
    d.roundness = p.roundness;
    d.edge = p.edge_softness;
    dabs.push_back(d);
  };
  const std::size_t n = points.size();
  // A closed line has one more segment, from the last point back to the first, which the modulo
  // below reaches.
  const std::size_t segments = closed ? n : n - 1;
  float carried = 0.0f;  // distance into the next segment where its first dab lies
  float last_direction = 0.0f;
  for (std::size_t i = 0; i < segments; ++i) {
    const auto a = points[i], b = points[(i + 1) % n];
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    const float length = std::hypot(dx, dy);
    // Skipping avoids a division by zero and leaves both the carried distance and the last
    // direction as they were.
    if (!(length >= 0.001f)) continue;
    last_direction = std::atan2(dy, dx);
    float t = carried;
    for (; t <= length; t += step) dab_at(a[0] + dx * t / length, a[1] + dy * t / length, last_direction);
    // With step 4 and length 10 the dabs lie at 0, 4 and 8, t stops at 12 and the next segment
    // starts 2 in. A segment shorter than the carry lays no dab and only uses up part of it.
    carried = t - length;
  }
  // This dab does not depend on the spacing, so an open line of coinciding points still leaves one
  // dab, turned as for direction 0.
  if (!closed) dab_at(points[n - 1][0], points[n - 1][1], last_direction);
  return dabs;
}

std::optional<ShapePatch> stamp_polyline_with_brush(std::span<const std::array<float, 2>> points, bool closed,
                                                    float width, const BrushPreset& preset, Rgb8 color,
                                                    std::uint32_t canvas_width, std::uint32_t canvas_height) {
  if (points.size() < 2 || canvas_width == 0 || canvas_height == 0) return std::nullopt;
  float lo_x = points[0][0], hi_x = lo_x, lo_y = points[0][1], hi_y = lo_y;
  for (const auto& q : points) {
    if (!std::isfinite(q[0]) || !std::isfinite(q[1])) return std::nullopt;
    lo_x = std::min(lo_x, q[0]), hi_x = std::max(hi_x, q[0]);
    lo_y = std::min(lo_y, q[1]), hi_y = std::max(hi_y, q[1]);
  }
  const float grow = 2.0f * std::max(width, 1.0f) + 32.0f;
  const float x0 = std::floor(lo_x - grow), y0 = std::floor(lo_y - grow);
  const float x1 = std::ceil(hi_x + grow), y1 = std::ceil(hi_y + grow);
  // Tested before the casts to unsigned: what passes overlaps the canvas, so the clamped box has
  // x0 <= x1 and y0 <= y1 and the sizes below cannot wrap.
  if (x1 < 0.0f || y1 < 0.0f || x0 > float(canvas_width - 1) || y0 > float(canvas_height - 1)) return std::nullopt;
  const RegionBounds box{std::uint32_t(std::max(x0, 0.0f)), std::uint32_t(std::max(y0, 0.0f)),
                         std::uint32_t(std::min(x1, float(canvas_width - 1))),
                         std::uint32_t(std::min(y1, float(canvas_height - 1)))};

  std::vector<Dab> dabs = polyline_dabs(points, closed, width, preset);
  for (Dab& d : dabs) {
    // The buffers start at the box's corner, so with box.x0 = 100 a dab at 112.5 moves to 12.5.
    d.x -= float(box.x0);
    d.y -= float(box.y0);
  }
  StrokeBuffers buffers;
  buffers.width = box.x1 - box.x0 + 1;
  buffers.height = box.y1 - box.y0 + 1;
  ensure_stroke_buffers(buffers.coverage, buffers.color, buffers.width, buffers.height);
  BatchState state;
  // The colour jitter's draws start from the ends of the line, so a shape always comes out the same.
  const std::uint32_t h = float_bits(points[points.size() - 1][1]) * 0x9E3779B1u ^ float_bits(points[0][0]);
  // Just the first point's x and the last point's y feed the seed, so lines that share both get
  // the same seed. A zero seed is replaced by 1.
  state.dab_random = h ^ 0x9E3779B9u;
  if (state.dab_random == 0) state.dab_random = 1;
  const std::atomic<bool> stop{false};
  auto [sender, receiver] = make_channel<StrokeResult>();
  render_dab_batch(stop, sender, shape_brush(preset, width), {color[0], color[1], color[2]}, dabs, SymmetrySettings{},
                   buffers, state);
  return ShapePatch{box, std::vector<std::uint8_t>(buffers.color.begin(), buffers.color.end())};
}

}  // namespace quoril
