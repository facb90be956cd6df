// The Pencil's and the Vector Brush's freehand strokes: the samples gathered while the button
// is down (bounded, pressures in step), the smooth path they become, when a Pencil stroke
// closes, and the width profile the pressures give a brush path.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

inline constexpr std::size_t kMaxFreehandSamples = 4096;

// Appends a sample; a full list first keeps every other point. Non-finite points are
// ignored; the pressure is clamped to 0..1 (not finite: 1).
void record_freehand_sample(std::vector<VectorPoint>& points, std::vector<float>& pressures, VectorPoint p,
                            float pressure);

// The samples thinned, simplified within `tolerance` (at least 0.1) and fitted with smooth
// anchors; a straight stroke gives two corners. None with fewer than two distinct points.
std::optional<SubPath> freehand_subpath(std::span<const VectorPoint> points, float tolerance);

// A Pencil stroke closes when its ends lie within `gap` and it is at least four gaps long.
bool freehand_closes(std::span<const VectorPoint> points, float gap, std::size_t anchors);

// At most 256 (t, width) points by arc length; widths are pressures clamped to 0.05..1, and
// a stroke without length has the uniform profile.
std::vector<std::array<float, 2>> resample_width_profile(std::span<const VectorPoint> points,
                                                         std::span<const float> pressures);

// A stroke drawn from a path back onto it: the sub-path (its index) with the stretch between
// the points nearest to the stroke's ends replaced by the stroke. None when either end lies
// farther than `reach` from the path, the ends fall on different sub-paths, or the cut fails.
struct ReshapedStretch {
  std::size_t subpath = 0;
  SubPath path;
};
std::optional<ReshapedStretch> reshape_stretch(std::span<const SubPath> subpaths, const SubPath& stroke, float reach);

}  // namespace quoril
