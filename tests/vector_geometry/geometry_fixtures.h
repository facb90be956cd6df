// Small shapes the geometry tests build.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "vector/geometry/path_boolean.h"
#include "vector/vector_node.h"

namespace quoril::test {

inline Anchor corner(float x, float y, float radius = 0.0f) {
  return Anchor{{x, y}, {x, y}, {x, y}, AnchorKind::Corner, radius, CornerStyle::Round};
}

inline SubPath polygon_path(std::vector<VectorPoint> points, bool closed = true, float radius = 0.0f) {
  SubPath s;
  s.closed = closed;
  for (auto p : points) s.anchors.push_back(corner(p[0], p[1], radius));
  return s;
}

inline SubPath square_path(float x, float y, float side, float radius = 0.0f) {
  return polygon_path({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}, true, radius);
}

inline Contour square_ring(double x, double y, double side) {
  return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

inline Contour disc_ring(double cx, double cy, double r, int points = 64) {
  Contour ring;
  for (int i = 0; i < points; ++i) {
    const double a = 2 * std::numbers::pi * i / points;
    ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return ring;
}

// The signed area of a ring (shoelace); positive or negative by its winding.
inline double ring_area(const Contour& ring) {
  double a = 0;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    a += ring[j].x * ring[i].y - ring[i].x * ring[j].y;
  }
  return a / 2;
}

// Area of a contour list read under the non-zero rule as boolean results give it (outer and
// hole rings wound oppositely), so the signed sum is the area.
inline double area_of(const ContourList& rings) {
  double a = 0;
  for (const Contour& r : rings) a += ring_area(r);
  return std::fabs(a);
}

inline double area_of(const std::vector<OverlayShape>& shapes) { return area_of(flatten_shapes(shapes)); }

}  // namespace quoril::test
