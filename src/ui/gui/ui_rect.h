// Points and rectangles of the interface, in points (the toolkit's unit) unless a name says
// otherwise. The empty rectangle has its minimum at +infinity and its maximum at -infinity,
// so that growing it by any point gives that point.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace quoril {

struct UiPoint {
  float x = 0, y = 0;
  bool operator==(const UiPoint&) const = default;
};

struct UiRect {
  UiPoint min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  UiPoint max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};

  static UiRect from_min_max(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y1}}; }
  static UiRect from_min_size(float x, float y, float w, float h) { return {{x, y}, {x + w, y + h}}; }
  static UiRect nothing() { return {}; }

  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  // No area: the empty rectangle, or one whose maximum is not beyond its minimum.
  bool is_empty() const { return !(max.x > min.x) || !(max.y > min.y); }
  // The rectangle holds at least the one point it was grown by (minimum <= maximum).
  bool is_valid() const { return min.x <= max.x && min.y <= max.y; }
  bool is_finite() const {
    return std::isfinite(min.x) && std::isfinite(min.y) && std::isfinite(max.x) && std::isfinite(max.y);
  }
  // Bounds inclusive.
  bool contains(UiPoint p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
  UiPoint center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
  UiRect shrink(float d) const { return {{min.x + d, min.y + d}, {max.x - d, max.y - d}}; }
  UiRect expand(float d) const { return shrink(-d); }
  bool operator==(const UiRect&) const = default;
};

}  // namespace quoril
