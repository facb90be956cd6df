/*
 * Both lookups walk the regions in order and answer with indices into the caller's `regions`, so a
 * stored index means something only while that list keeps its order.
 */
#include "tools/vector/builder_regions.h"

#include <algorithm>

#include "vector/geometry/polygon_hit.h"

namespace quoril {

namespace {

bool contours_hold(const ContourList& contours, double x, double y) {
  bool inside = false;
  for (const Contour& c : contours) {
    if (c.size() < 3) continue;
    for (std::size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
      const Vec2d& a = c[j];
      const Vec2d& b = c[i];
      if ((a.y > y) == (b.y > y)) continue;
      // The ends lie on different sides of y here, so b.y - a.y is not zero. An edge from (0, 0)
      // to (4, 8) meets y = 2 at x = 1.
      const double cross = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (x < cross) inside = !inside;
    }
  }
  return inside;
}

}  // namespace

std::optional<std::size_t> builder_region_at(std::span<const DividedRegion> regions, VectorPoint q) {
  for (std::size_t r = 0; r < regions.size(); ++r)
    if (contours_hold(regions[r].contours, q[0], q[1])) return r;
  return std::nullopt;
}

void add_regions_crossed(std::span<const DividedRegion> regions, std::span<const VectorPoint> polyline,
                         std::vector<std::size_t>& crossed) {
  std::vector<Vec2d> line;
  line.reserve(polyline.size());
  for (const VectorPoint& p : polyline) line.push_back({double(p[0]), double(p[1])});
  for (std::size_t i = 0; i < regions.size(); ++i) {
    // The search relies on `crossed` being ascending, and inserting at `at` keeps it so; a region
    // already held skips the crossing test.
    const auto at = std::lower_bound(crossed.begin(), crossed.end(), i);
    if (at != crossed.end() && *at == i) continue;
    if (polyline_enters_polygons(regions[i].contours, line)) crossed.insert(at, i);
  }
}

}  // namespace quoril
