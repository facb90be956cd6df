/*
 * Runs the centre of the clicked pixel through each symmetry copy and truncates the results back
 * to distinct pixel coordinates.
 */
#include "tools/fill/fill_click_points.h"

#include <algorithm>
#include <cmath>

namespace quoril {

std::vector<std::array<std::uint32_t, 2>> symmetric_click_pixels(const SymmetrySettings& symmetry, std::uint32_t x,
                                                                 std::uint32_t y, std::uint32_t width,
                                                                 std::uint32_t height) {
  std::vector<std::array<std::uint32_t, 2>> out{{x, y}};
  const std::uint32_t copies = symmetry_copy_count(symmetry);
  const std::array<float, 2> centre{float(x) + 0.5f, float(y) + 0.5f};
  for (std::uint32_t i = 1; i < copies; ++i) {
    const auto p = map_point_through_symmetry(symmetry, i, centre, 0.0f).position;
    // Tested as floats before the cast: -0.4 would truncate to column 0 and pass for a pixel on
    // the canvas, and a NaN has no integer value.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || p[0] < 0.0f || p[1] < 0.0f) continue;
    if (p[0] >= float(width) || p[1] >= float(height)) continue;
    const std::array<std::uint32_t, 2> px{static_cast<std::uint32_t>(p[0]), static_cast<std::uint32_t>(p[1])};
    // Copies can meet, as for a click on a mirror axis.
    if (std::find(out.begin(), out.end(), px) == out.end()) out.push_back(px);
  }
  return out;
}

}  // namespace quoril
