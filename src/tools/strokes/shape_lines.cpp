/*
 * Turns a shape outline into timed pen samples and prepares the brush copy they are replayed with.
 * The sampler walks the outline segment by segment while a running length supplies the sample
 * times, so a point 300 px along gets time 0.5.
 */
#include "tools/strokes/shape_lines.h"

#include <algorithm>
#include <cmath>

#include "tools/strokes/recorded_lines.h"

namespace quoril {

namespace {

constexpr float kShapeDrawSpeed = 600.0f;  // px per second, for the samples' times

VPoint shape_sample(float x, float y, float along) {
  return recorded_line_sample(x, y, 1.0f, {0, 0}, along / kShapeDrawSpeed);
}

}  // namespace

std::vector<VPoint> shape_line_samples(std::span<const ShapePoint> outline, bool closed) {
  std::vector<VPoint> out;
  const std::size_t n = outline.size();
  if (n < 2) return out;
  const std::size_t segments = closed ? n : n - 1;
  float along = 0;
  for (std::size_t s = 0; s < segments; ++s) {
    const ShapePoint p = outline[s], q = outline[(s + 1) % n];
    const float dx = q.x - p.x, dy = q.y - p.y, len = std::hypot(dx, dy);
    // Written as a negated comparison so that a NaN length is skipped along with a near-zero one,
    // which keeps repeated points from reaching the division in the corner test.
    if (!(len >= 0.001f)) continue;
    if (closed || s > 0) {
      const ShapePoint prev = outline[s == 0 ? n - 1 : s - 1];
      const float px = p.x - prev.x, py = p.y - prev.y, plen = std::hypot(px, py);
      // A turn of more than about 16 degrees keeps its corner: the point is sampled twice.
      if (plen > 0.001f && (px * dx + py * dy) / (plen * len) < 0.96f) out.push_back(shape_sample(p.x, p.y, along));
    }
    // Steps are at most 4 px: a 10 px segment gives ceil(2.5) = 3 samples, at 0, 3.33 and 6.67 px.
    // Its end point is left to the next segment's start.
    const int k = std::max(1, static_cast<int>(std::ceil(0.25f * len)));
    for (int m = 0; m < k; ++m) {
      const float f = static_cast<float>(m) / static_cast<float>(k);
      out.push_back(shape_sample(p.x + f * dx, p.y + f * dy, along + len * f));
    }
    along += len;
  }
  if (!closed) out.push_back(shape_sample(outline[n - 1].x, outline[n - 1].y, along));
  if (out.size() < 2) out.clear();
  return out;
}

BrushData shape_line_brush(BrushData brush, float width) {
  // A NaN or infinite width becomes 1.
  brush.size = std::max(std::isfinite(width) ? width : 1.0f, 1.0f);
  for (DynamicsData* d : {&brush.size_dynamics, &brush.flow_dynamics}) *d = DynamicsData{};
  brush.scatter = 0;
  brush.stamp_color_jitter = {};
  brush.stroke_color_jitter = {};
  return brush;
}

}  // namespace quoril
