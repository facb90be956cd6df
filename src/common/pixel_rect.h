// An inclusive rectangle of canvas pixels (x0..x1, y0..y1), the unit of dirty regions, stroke
// patches and dab bounds. Empty rectangles are represented by std::optional<PixelRect>.
#pragma once

#include <algorithm>
#include <cstdint>

namespace quoril {

struct PixelRect {
  uint64_t x0 = 0;
  uint64_t y0 = 0;
  uint64_t x1 = 0;
  uint64_t y1 = 0;
  bool operator==(const PixelRect&) const = default;
};

// The smallest rectangle holding both.
constexpr PixelRect union_rect(const PixelRect& a, const PixelRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
          std::max(a.y1, b.y1)};
}

}  // namespace quoril
