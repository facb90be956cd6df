// Geometry behind the vector tools' overlays and snaps: a cubic flattened finely enough for
// the current zoom, the Pen's next point, a dragged anchor aligned with the other anchors of
// its object, and where a rounded corner's radius widget sits.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// Points a flattened overlay segment may emit: the count grows with coordinates and zoom,
// and this runs every frame.
inline constexpr std::size_t kMaxOverlayPointsPerSegment = 4096;

// Appends the polyline of the cubic (p0 excluded, p3 always last) at 0.2 screen pixels; a
// segment with a non-finite point appends only p3.
void flatten_cubic(VectorPoint p0, VectorPoint p1, VectorPoint p2, VectorPoint p3, std::vector<VectorPoint>& out,
                   float zoom);

enum class Constrain : unsigned char { No, Yes };
enum class Snapping : unsigned char { Off, On };

VectorPoint snap_pen_point(std::span<const Anchor> anchors, VectorPoint point, Constrain constrain, Snapping snapping,
                           float zoom);
VectorPoint snap_to_object_anchors(const VectorObject& object, std::size_t subpath, std::size_t anchor,
                                   VectorPoint point, Constrain wide, float zoom);
std::optional<VectorPoint> corner_widget_position(const VectorObject& object, std::size_t subpath, std::size_t anchor,
                                                  float minimum_distance);

}  // namespace quoril
