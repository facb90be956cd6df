#include "common/pressure_curve.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quoril {
namespace {

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

float clamp_gamma(float e) {
  // NaN compares false both ways and would pass through; treat it as the lower bound.
  if (!(e >= kPressureGammaMin)) return kPressureGammaMin;
  return e > kPressureGammaMax ? kPressureGammaMax : e;
}

float eval_points(const std::vector<CurvePoint>& all, float p) {
  const std::size_t n = std::min(all.size(), kPressurePointsMax);
  if (n == 0) return p;
  if (n == 1) return clamp01(all[0].y);
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(all[i].x) || !std::isfinite(all[i].y)) return p;
  }
  if (p <= all[0].x) return clamp01(all[0].y);
  if (p >= all[n - 1].x) return clamp01(all[n - 1].y);

  std::array<float, kPressurePointsMax> d{};
  std::array<float, kPressurePointsMax> m{};
  for (std::size_t i = 0; i + 1 < n; ++i) {
    d[i] = (all[i + 1].y - all[i].y) / std::max(all[i + 1].x - all[i].x, 0.000001f);
  }
  m[0] = d[0];
  m[n - 1] = d[n - 2];
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (d[i - 1] * d[i] <= 0.0f) {
      m[i] = 0.0f;
    } else {
      const float h_prev = all[i].x - all[i - 1].x;
      const float h_cur = all[i + 1].x - all[i].x;
      const float w1 = 2.0f * h_cur + h_prev;
      const float w2 = h_cur + 2.0f * h_prev;
      m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i]);
    }
  }
  std::size_t k = 0;
  while (k + 2 < n && !(p <= all[k + 1].x)) ++k;
  const float h = std::max(all[k + 1].x - all[k].x, 0.000001f);
  const float t = clamp01((p - all[k].x) / h);
  const float t2 = t * t;
  const float t3 = t2 * t;
  const float r = (2.0f * t3 - 3.0f * t2 + 1.0f) * all[k].y + (t3 - 2.0f * t2 + t) * h * m[k] +
                  (3.0f * t2 - 2.0f * t3) * all[k + 1].y + (t3 - t2) * h * m[k + 1];
  return clamp01(r);
}

}  // namespace

bool is_valid_pressure_points(const std::vector<CurvePoint>& points) {
  if (points.size() < 2 || points.size() > kPressurePointsMax) return false;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const CurvePoint& c = points[i];
    if (!(c.x >= 0.0f && c.x <= 1.0f && c.y >= 0.0f && c.y <= 1.0f)) return false;
    if (i > 0) {
      if (!(c.x - points[i - 1].x > 0.000001f)) return false;
      if (c.y < points[i - 1].y) return false;
    }
  }
  return points.front().y == 0.0f && points.back().y == 1.0f;
}

std::optional<PressureCurve> sanitize_pressure_curve(PressureCurve curve) {
  if (auto* g = std::get_if<PressureGamma>(&curve)) {
    if (!std::isfinite(g->exponent)) return std::nullopt;
    g->exponent = clamp_gamma(g->exponent);
    return curve;
  }
  if (!is_valid_pressure_points(std::get<PressurePoints>(curve).points)) return std::nullopt;
  return curve;
}

float eval_pressure_curve(const PressureCurve& curve, float pressure) {
  // NaN pressure: the clamp below maps it to 0 so every form stays in range.
  const float p = pressure != pressure ? 0.0f : clamp01(pressure);
  if (const auto* g = std::get_if<PressureGamma>(&curve)) {
    const float e = clamp_gamma(g->exponent);
    return e == 1.0f ? p : std::pow(p, e);
  }
  return eval_points(std::get<PressurePoints>(curve).points, p);
}

}  // namespace quoril
