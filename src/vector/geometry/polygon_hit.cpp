/*
 * Decides whether points lie inside a polygon set by counting the edges a ray towards +x crosses.
 * The polyline query applies that test to the vertices first and then to the pieces of each
 * segment. The region query applies it to each region's contours and compares the sources of those
 * that match.
 */
#include "vector/geometry/polygon_hit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quoril {

bool point_in_polygons(std::span<const Contour> polygons, Vec2d p) {
  bool inside = false;
  for (const Contour& poly : polygons) {
    const std::size_t n = poly.size();
    if (n < 3) continue;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
      const Vec2d a = poly[i], b = poly[j];
      // An edge spanning y 0 to 10 counts at p.y = 0 but not at 10, so an outline passing through
      // a vertex is counted once there. Horizontal edges fail this test, which keeps the divisor
      // below non-zero.
      if ((a.y > p.y) != (b.y > p.y)) {
        const double xc = a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y);
        if (p.x < xc) inside = !inside;
      }
    }
  }
  return inside;
}

bool polyline_enters_polygons(std::span<const Contour> polygons, std::span<const Vec2d> polyline) {
  for (Vec2d v : polyline) {
    if (point_in_polygons(polygons, v)) return true;
  }
  std::vector<double> params;
  for (std::size_t s = 0; s + 1 < polyline.size(); ++s) {
    const Vec2d start = polyline[s], e = polyline[s + 1] - start;
    params.assign({0.0, 1.0});
    for (const Contour& poly : polygons) {
      const std::size_t n = poly.size();
      if (n < 3) continue;
      for (std::size_t k = 0; k < n; ++k) {
        const Vec2d f = poly[k], g = poly[(k + 1) % n] - f;
        const double den = cross(e, g);
        if (std::fabs(den) < 1e-12) continue;
        const double t = cross(f - start, g) / den, u = cross(f - start, e) / den;
        if (t >= 0 && t <= 1 && u >= 0 && u <= 1) params.push_back(t);
      }
    }
    std::sort(params.begin(), params.end());
    for (std::size_t i = 0; i + 1 < params.size(); ++i) {
      const double a = params[i], b = params[i + 1];
      if (!(a < b)) continue;
      // Parity cannot change between neighbouring crossings, so one midpoint decides each piece.
      // Crossings at 0.4 and 0.6 give pieces with midpoints 0.2, 0.5 and 0.8.
      if (point_in_polygons(polygons, start + e * ((a + b) / 2))) return true;
    }
  }
  return false;
}

std::optional<std::size_t> topmost_region_source_at(std::span<const DividedRegion> regions, double x, double y) {
  std::optional<std::size_t> best;
  for (const DividedRegion& r : regions) {
    if (r.sources.empty() || !point_in_polygons(r.contours, {x, y})) continue;
    const std::size_t top = *std::max_element(r.sources.begin(), r.sources.end());
    if (!best || top > *best) best = top;
  }
  return best;
}

}  // namespace quoril
