// Fitting chains of cubic Bézier segments to point runs: a least-squares fit with given end
// tangents, Newton–Raphson reparameterisation when the fit is close, and a split at the worst
// point otherwise (at most 40 levels deep).
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "vector/geometry/bez_path.h"

namespace quoril {

inline constexpr int kMaxFitSplitDepth = 39;

// Appends the cubics fitted to `points` to `out`. `left_tangent` points from the first point
// into the run, `right_tangent` from the last point back into it; `max_error_sq` is a
// squared distance.
void fit_cubics_to_points(std::span<const Vec2d> points, std::vector<CubicBez>& out, int depth, Vec2d left_tangent,
                          Vec2d right_tangent, double max_error_sq);

CubicBez fit_cubic_least_squares(std::span<const Vec2d> points, std::span<const double> params, Vec2d left_tangent,
                                 Vec2d right_tangent);

// The interior point furthest from the cubic at its parameter (a later one wins ties), as
// (index, squared distance); (n/2, 0) for two points or fewer.
std::pair<std::size_t, double> max_fit_error(std::span<const Vec2d> points, const CubicBez& cubic,
                                             std::span<const double> params);

}  // namespace quoril
