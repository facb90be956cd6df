// One traced contour to one closed sub-path: corners found by turning angle and moved onto
// the crossing of their fitted arm lines, the stretches between them fitted as point runs,
// and the curves turned into anchors with handles.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "vector/geometry/bez_path.h"
#include "vector/trace/contour_trace.h"
#include "vector/vector_node.h"

namespace quoril {

// The absolute shoelace area of a closed contour.
float contour_area(std::span<const VectorPoint> contour);

// Appends the path's drawn elements as anchors (move-to and close ignored); false when
// nothing was appended.
bool append_path_as_anchors(std::vector<Anchor>& anchors, const BezPath& path);

// The arm of the corner at `corner`, walking backwards (step -1) or forwards (+1): the
// points passed once the walked length exceeds 0.8, until it reaches `arm + 2`, 24 points
// are collected or the step that returns to the corner is taken.
std::vector<VectorPoint> collect_corner_arm(std::span<const VectorPoint> points, std::size_t corner, int step,
                                            float arm);

// `corner_angle` in radians.
std::optional<SubPath> fit_trace_curves(std::span<const VectorPoint> points, float tolerance, float corner_angle);

struct TraceFitParams {
  float tolerance = 0.7f;
  float corner_angle = 1.0f;   // radians
  float minimum_area = 2.0f;   // working pixels
  float scale = 1.0f;          // working pixels per input pixel
};

// One contour's fitted sub-path: none when its area does not reach the minimum (a NaN area
// never does) or the fit gives nothing; otherwise it is scaled back to input pixels first.
std::optional<SubPath> fit_outline(std::span<const VectorPoint> contour, const TraceFitParams& params);

// The contour filter and the fit: contours below the minimum area are dropped, the rest are
// scaled back to input pixels and fitted; the sub-paths keep the contours' order. Runs over
// the contours in parallel.
std::vector<SubPath> fit_contours_job(std::span<const TraceContour> contours, const TraceFitParams& params);

}  // namespace quoril
