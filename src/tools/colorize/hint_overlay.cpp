#include "tools/colorize/hint_overlay.h"

#include <algorithm>
#include <cmath>

namespace quoril {

std::vector<HintDraw> hint_overlay_draws(std::span<const HintStrokeOverlay> items, float points_per_pixel) {
  const float scale = std::isfinite(points_per_pixel) && points_per_pixel > 0.0f ? points_per_pixel : 1.0f;
  constexpr std::array<std::uint8_t, 4> kHalo{0, 0, 0, 140}, kDash{0, 0, 0, 180};
  std::vector<HintDraw> out;
  for (const HintStrokeOverlay& item : items) {
    if (item.points.empty()) continue;
    const float width = std::max(std::isfinite(item.width) ? item.width * scale : 0.0f, 1.5f);
    const std::uint8_t alpha = item.in_progress ? 160 : 230;
    const std::array<std::uint8_t, 4> body =
        item.has_colour ? std::array<std::uint8_t, 4>{item.colour[0], item.colour[1], item.colour[2], alpha}
                        : std::array<std::uint8_t, 4>{235, 235, 235, alpha};
    auto at = [&](std::size_t i) { return std::array<float, 2>{item.points[i][0] * scale, item.points[i][1] * scale}; };
    if (item.points.size() == 1) {
      out.push_back({HintDraw::Kind::Dot, at(0), at(0), width / 2 + 1, kHalo});
      out.push_back({HintDraw::Kind::Dot, at(0), at(0), width / 2, body});
      continue;
    }
    const std::size_t segments = item.points.size() - 1;
    for (std::size_t i = 0; i < segments; ++i) out.push_back({HintDraw::Kind::Segment, at(i), at(i + 1), width + 2, kHalo});
    for (std::size_t i = 0; i < segments; ++i) out.push_back({HintDraw::Kind::Segment, at(i), at(i + 1), width, body});
    if (!item.has_colour)
      for (std::size_t i = 0; i < segments; i += 2)
        out.push_back({HintDraw::Kind::Segment, at(i), at(i + 1), std::max(0.3f * width, 1.0f), kDash});
  }
  return out;
}

}  // namespace quoril
