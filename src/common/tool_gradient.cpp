#include "common/tool_gradient.h"

#include <algorithm>
#include <cmath>

namespace quoril {

void sanitize_gradient_stops(std::vector<ToolGradientStop>& stops) {
  for (ToolGradientStop& stop : stops)
    stop.pos = std::isfinite(stop.pos) ? std::clamp(stop.pos, 0.0f, 1.0f) : 0.0f;
  if (stops.size() < 2) {
    stops = {ToolGradientStop{0.0f, {255, 255, 255}, 255, true},
             ToolGradientStop{1.0f, {255, 255, 255}, 0, true}};
    return;
  }
  // A total order on the positions, so -0 sorts before 0 as a float total order does.
  std::stable_sort(stops.begin(), stops.end(), [](const ToolGradientStop& a, const ToolGradientStop& b) {
    if (a.pos != b.pos) return a.pos < b.pos;
    return std::signbit(a.pos) && !std::signbit(b.pos);
  });
  if (stops.size() > kGradientStopsMax) stops.resize(kGradientStopsMax);
}

std::array<std::uint8_t, 4> sample_gradient(const std::vector<ToolGradientStop>& stops, Rgb8 main,
                                            float t) {
  auto rgba = [&](const ToolGradientStop& s) {
    const Rgb8 c = s.use_main ? main : s.color;
    return std::array<float, 4>{float(c[0]), float(c[1]), float(c[2]), float(s.alpha)};
  };
  auto bytes = [](const std::array<float, 4>& v) {
    std::array<std::uint8_t, 4> out{};
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(std::clamp(std::round(v[i]), 0.0f, 255.0f));
    return out;
  };
  if (stops.empty()) return {0, 0, 0, 0};
  if (!(t > stops.front().pos)) return bytes(rgba(stops.front()));
  if (!(t < stops.back().pos)) return bytes(rgba(stops.back()));
  std::size_t i = 1;
  while (i + 1 < stops.size() && !(t < stops[i].pos)) ++i;
  const ToolGradientStop& a = stops[i - 1];
  const ToolGradientStop& b = stops[i];
  const float w = (t - a.pos) / std::max(b.pos - a.pos, 1.1920929e-7f);
  const auto ca = rgba(a), cb = rgba(b);
  std::array<float, 4> v{};
  for (int k = 0; k < 4; ++k) v[k] = ca[k] + (cb[k] - ca[k]) * w;
  return bytes(v);
}

}  // namespace quoril
