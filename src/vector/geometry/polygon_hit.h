// What a gesture touches: whether a dragged polyline passes through the inside of a set of
// polygons (one even-odd parity over all of them, half-open in y), and which operand of a
// divided area is on top at a point.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "vector/geometry/path_divide.h"

namespace quoril {

// Polygons of fewer than three points take no part.
bool point_in_polygons(std::span<const Contour> polygons, Vec2d p);
bool polyline_enters_polygons(std::span<const Contour> polygons, std::span<const Vec2d> polyline);
// The highest covering operand of the regions that contain the point.
std::optional<std::size_t> topmost_region_source_at(std::span<const DividedRegion> regions, double x, double y);

}  // namespace quoril
