// Fitting an ordered run of traced points into a short Bézier path: the run is smoothed,
// resampled evenly, cleared of spikes and split where it turns sharply; each piece is
// either a Catmull-Rom spline simplified within the tolerance or, where simplifying does not
// suit it (long or wavy runs), a Catmull-Rom spline through coarser points.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vector/geometry/bez_path.h"
#include "vector/vector_node.h"

namespace quoril {

inline constexpr std::uint8_t kMaxRunFitDepth = 24;

void smooth_polyline(std::vector<VectorPoint>& points);
std::vector<VectorPoint> resample_polyline(std::span<const VectorPoint> points, float spacing);
// A point of the run by index, extended past its ends (wrapping for a closed run, mirrored
// for an open one).
VectorPoint catmull_rom_point(std::span<const VectorPoint> points, std::ptrdiff_t index, bool closed);
BezPath catmull_rom_path(std::span<const VectorPoint> points, bool closed);
BezPath catmull_rom_resampled(std::span<const VectorPoint> points, bool closed);

// The curve library's simplifier: cuts `path` where tangents break and fits each smooth run
// with cubics within `accuracy`.
BezPath simplify_bezpath(const BezPath& path, double accuracy);

BezPath fit_point_run(std::span<const VectorPoint> points, bool closed, std::uint8_t depth, float tolerance);

}  // namespace quoril
