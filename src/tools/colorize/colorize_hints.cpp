#include "tools/colorize/colorize_hints.h"

#include <algorithm>
#include <cmath>

namespace quoril {

bool append_colorize_hint_point(std::vector<Vec2f>& points, Vec2f p) {
  if (points.size() >= kColorizeHintPointsMax) return false;
  if (!points.empty()) {
    const float dx = p[0] - points.back()[0], dy = p[1] - points.back()[1];
    if (!(dx * dx + dy * dy >= 1.0f)) return false;
  }
  points.push_back(p);
  return true;
}

ColorizeHintData make_colorize_hint(std::vector<Vec2f> points, std::array<std::uint8_t, 3> color, bool clear,
                                    float width) {
  ColorizeHintData h;
  h.points = std::move(points);
  h.color = clear ? Rgba8Bytes{0, 0, 0, 0} : Rgba8Bytes{color[0], color[1], color[2], 255};
  h.size = width;
  return h;
}

bool colorize_hint_valid(const ColorizeHintData& h, std::uint32_t w, std::uint32_t ht) {
  if (!std::isfinite(h.size) || h.size < 1.0f || h.size > 256.0f) return false;
  if (h.points.empty() || h.points.size() > kColorizeHintPointsMax) return false;
  const float limit = float(std::max({w, ht, 1u})) * 4.0f + 4096.0f;
  return std::all_of(h.points.begin(), h.points.end(), [&](const Vec2f& p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::abs(p[0]) <= limit && std::abs(p[1]) <= limit;
  });
}

std::optional<ColorizeLayerData> add_colorize_hint_to(const ColorizeLayerData& record, ColorizeHintData hint) {
  if (record.hints.size() >= kColorizeHintsMax) return std::nullopt;
  ColorizeLayerData out = record;
  out.hints.push_back(std::move(hint));
  return out;
}

float colorize_pick_radius(float s) { return (s > 0.0f && std::isfinite(s)) ? 6.0f / std::max(s, 0.01f) : 6.0f; }

std::optional<std::size_t> colorize_hint_at(const std::vector<ColorizeHintData>& hints, Vec2f p, float pick) {
  for (std::size_t k = hints.size(); k-- > 0;) {
    const ColorizeHintData& h = hints[k];
    const float r = std::max(h.size / 2.0f, pick), r2 = r * r;
    auto near = [&](Vec2f a, Vec2f b) {
      const float bx = b[0] - a[0], by = b[1] - a[1], len2 = bx * bx + by * by;
      const float t = len2 > 0 ? std::clamp(((p[0] - a[0]) * bx + (p[1] - a[1]) * by) / len2, 0.0f, 1.0f) : 0.0f;
      const float dx = a[0] + t * bx - p[0], dy = a[1] + t * by - p[1];
      return dx * dx + dy * dy <= r2;
    };
    if (h.points.size() == 1) {
      if (near(h.points[0], h.points[0])) return k;
      continue;
    }
    for (std::size_t i = 1; i < h.points.size(); ++i)
      if (near(h.points[i - 1], h.points[i])) return k;
  }
  return std::nullopt;
}

}  // namespace quoril
