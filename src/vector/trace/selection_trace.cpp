/*
 * Converts coverage bytes to a field, traces its outlines, works out how they nest and which way
 * they wind, and fits them one by one. Areas and depths are indexed by tracing order, and only the
 * separate order list is sorted. The outlines go straight to fit_trace_curves, with no minimum
 * area and no scaling.
 */
#include "vector/trace/selection_trace.h"

#include <algorithm>
#include <cmath>

#include "vector/trace/contour_fit.h"
#include "vector/trace/contour_trace.h"

namespace quoril {

namespace {

// The fit that keeps a selection's corners while smoothing its pixel steps.
constexpr float kSelectionFitTolerance = 0.36999995f;
// Radians, about 56.5 degrees.
constexpr float kSelectionFitCornerAngle = 0.98611104f;

// Shoelace sum that keeps its sign: with y down, a clockwise outline is positive, so outer
// outlines come out positive and holes negative.
double signed_outline_area(const TraceContour& c) {
  double twice = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const VectorPoint& p = c[i];
    const VectorPoint& q = c[(i + 1) % c.size()];
    twice += double(p[0]) * q[1] - double(q[0]) * p[1];
  }
  return twice / 2;
}

// Even-odd ray test, after the bounding box.
bool outline_contains(const TraceContour& c, VectorPoint p) {
  float x0 = c[0][0], x1 = c[0][0], y0 = c[0][1], y1 = c[0][1];
  for (const VectorPoint& q : c) {
    x0 = std::min(x0, q[0]);
    x1 = std::max(x1, q[0]);
    y0 = std::min(y0, q[1]);
    y1 = std::max(y1, q[1]);
  }
  if (p[0] < x0 || p[0] > x1 || p[1] < y0 || p[1] > y1) return false;
  bool inside = false;
  for (std::size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
    const VectorPoint& a = c[i];
    const VectorPoint& b = c[j];
    // An edge counts only when its ends lie on different sides of the ray's height, which also
    // keeps the division away from horizontal edges.
    if ((a[1] > p[1]) != (b[1] > p[1]) && p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0]) inside = !inside;
  }
  return inside;
}

}  // namespace

std::vector<TracedMaskOutline> trace_selection_outlines(std::span<const std::uint8_t> plane, std::size_t width,
                                                        std::size_t height) {
  if (width == 0 || height == 0 || plane.size() != width * height) return {};
  std::vector<float> field(plane.size());
  for (std::size_t i = 0; i < plane.size(); ++i) field[i] = float(plane[i]) / 255.0f;
  const std::vector<TraceContour> outlines = trace_contours(field, width, height);
  if (outlines.empty()) return {};

  std::vector<double> areas(outlines.size());
  std::size_t largest = 0;
  for (std::size_t i = 0; i < outlines.size(); ++i) {
    areas[i] = signed_outline_area(outlines[i]);
    if (std::abs(areas[i]) >= std::abs(areas[largest])) largest = i;  // a later equal one wins
  }
  const bool reference_positive = areas[largest] >= 0;

  // Nesting depth: how many other outlines hold the outline's first point.
  std::vector<std::size_t> depth(outlines.size(), 0), order(outlines.size());
  for (std::size_t i = 0; i < outlines.size(); ++i) {
    order[i] = i;
    if (outlines[i].empty()) continue;
    for (std::size_t j = 0; j < outlines.size(); ++j)
      if (j != i && outlines[j].size() > 2 && outline_contains(outlines[j], outlines[i][0])) ++depth[i];
  }
  // Stable, so outlines of equal depth keep their tracing order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return depth[a] < depth[b]; });

  std::vector<TracedMaskOutline> traced;
  for (const std::size_t i : order) {
    auto fitted = fit_trace_curves(outlines[i], kSelectionFitTolerance, kSelectionFitCornerAngle);
    if (!fitted) continue;
    // In a ring with an island the hole's sign differs from the largest outline's, while the
    // island's matches and stays filled.
    traced.push_back({std::move(*fitted), (areas[i] >= 0) != reference_positive});
  }
  return traced;
}

}  // namespace quoril
