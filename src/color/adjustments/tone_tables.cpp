#include "color/adjustments/tone_tables.h"

#include <algorithm>
#include <cmath>

namespace quoril {

float level_transfer(float v, const LevelsData& s) {
  const float range = std::max(s.input_white - s.input_black, 0.001f);
  float t = std::clamp((v - s.input_black) / range, 0.0f, 1.0f);
  t = std::pow(t, 1.0f / std::clamp(s.gamma, 0.01f, 9.99f));
  return std::clamp(t * (s.output_white - s.output_black) + s.output_black, 0.0f, 1.0f);
}

ByteTable level_byte_table(const LevelsData& s) {
  ByteTable out{};
  const float lo = 255.0f * s.input_black;
  const float range = std::max(255.0f * s.input_white - lo, 0.001f);
  const float g = 1.0f / std::clamp(s.gamma, 0.01f, 9.99f);
  for (int x = 0; x < 256; ++x) {
    const float t = std::pow(std::clamp((static_cast<float>(x) - lo) / range, 0.0f, 1.0f), g);
    out[x] = unit_to_byte(t * (s.output_white - s.output_black) + s.output_black);
  }
  return out;
}

namespace {
const LevelsData kIdentityLevels{};
}

std::array<ByteTable, 3> build_channel_levels_tables(const ChannelLevels& lv) {
  const ByteTable master = level_byte_table(lv.master);
  const bool master_identity = lv.master == kIdentityLevels;
  std::array<ByteTable, 3> out{};
  const LevelsData* sets[3] = {&lv.red, &lv.green, &lv.blue};
  for (int c = 0; c < 3; ++c) {
    const LevelsData& set = *sets[c];
    if (!lv.per_channel || set == kIdentityLevels) {
      out[c] = master;
      continue;
    }
    for (int x = 0; x < 256; ++x) {
      float y = level_transfer(static_cast<float>(x) / 255.0f, set);
      if (!master_identity) y = level_transfer(y, lv.master);
      out[c][x] = unit_to_byte(y);
    }
  }
  return out;
}

float color_balance_level(const ColorBalanceData& b, int c, float l) {
  const float m = 2.0f * l - 1.0f;
  const float shift =
      (1.0f - l) * (1.0f - l) * b.shadows[c] + (1.0f - m * m) * b.midtones[c] + l * l * b.highlights[c];
  return std::clamp(l + 0.4f * shift, 0.0f, 1.0f);
}

std::array<FloatTable, 3> build_color_balance_tables(const ColorBalanceData& b) {
  std::array<FloatTable, 3> out{};
  for (int c = 0; c < 3; ++c)
    for (int x = 0; x < 256; ++x) out[c][x] = color_balance_level(b, c, static_cast<float>(x) / 255.0f);
  return out;
}

CurveTangents curve_tangents(const AdjCurve& c) {
  CurveTangents m{};
  const std::size_t n = std::min<std::size_t>(c.count, 16);
  if (n < 2) return m;
  std::array<float, 15> d{};
  for (std::size_t k = 0; k + 1 < n; ++k)
    d[k] = (c.points[k + 1].y - c.points[k].y) /
           std::max(c.points[k + 1].x - c.points[k].x, 0.000001f);
  m[0] = d[0];
  m[n - 1] = d[n - 2];
  for (std::size_t k = 1; k + 1 < n; ++k) m[k] = (d[k - 1] + d[k]) * 0.5f;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (d[k] == 0.0f) {
      m[k] = 0.0f;
      m[k + 1] = 0.0f;
      continue;
    }
    float a = m[k] / d[k];
    if (a < 0.0f) m[k] = 0.0f, a = 0.0f;
    float b = m[k + 1] / d[k];
    if (b < 0.0f) m[k + 1] = 0.0f, b = 0.0f;
    if (a * a + b * b > 9.0f) {
      const float tau = 3.0f / std::sqrt(a * a + b * b);
      m[k] = tau * a * d[k];
      m[k + 1] = tau * b * d[k];
    }
  }
  return m;
}

float eval_curve(const AdjCurve& c, const CurveTangents& m, float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  const std::size_t n = std::min<std::size_t>(c.count, 16);
  if (n == 0) return x;
  if (n == 1 || x <= c.points[0].x) return std::clamp(c.points[0].y, 0.0f, 1.0f);
  if (x >= c.points[n - 1].x) return std::clamp(c.points[n - 1].y, 0.0f, 1.0f);
  std::size_t i = 0;
  while (i + 2 < n && !(x <= c.points[i + 1].x)) ++i;
  const auto& p0 = c.points[i];
  const auto& p1 = c.points[i + 1];
  const float h = std::max(p1.x - p0.x, 0.000001f);
  const float t = (x - p0.x) / h;
  const float t2 = t * t, t3 = t2 * t;
  const float v = p0.y * (2 * t3 - 3 * t2 + 1) + h * m[i] * (t3 - 2 * t2 + t) +
                  p1.y * (3 * t2 - 2 * t3) + h * m[i + 1] * (t3 - t2);
  return std::clamp(v, 0.0f, 1.0f);
}

bool curve_is_identity(const AdjCurve& c) {
  return c.count == 2 && c.points[0] == AdjCurvePoint{0, 0} && c.points[1] == AdjCurvePoint{1, 1};
}

std::array<FloatTable, 3> curves_channel_tables(const CurvesData& cv) {
  std::array<CurveTangents, 4> tangents{};
  for (int k = 0; k < 4; ++k) tangents[k] = curve_tangents(cv.curves[k]);
  std::array<FloatTable, 3> out{};
  const AdjCurve& composite = cv.curves[0];
  const bool composite_identity = curve_is_identity(composite);
  FloatTable comp{};
  for (int i = 0; i < 256; ++i)
    comp[i] = eval_curve(composite, tangents[0], static_cast<float>(i) / 255.0f);
  for (int c = 0; c < 3; ++c) {
    const AdjCurve& own = cv.curves[c + 1];
    if (!composite_identity && curve_is_identity(own)) {
      out[c] = comp;
      continue;
    }
    for (int i = 0; i < 256; ++i) {
      float v = eval_curve(own, tangents[c + 1], static_cast<float>(i) / 255.0f);
      if (!composite_identity) v = eval_curve(composite, tangents[0], v);
      out[c][i] = std::clamp(v, 0.0f, 1.0f);
    }
  }
  return out;
}

std::array<ByteTable, 3> curves_byte_tables(const CurvesData& cv) {
  const auto f = curves_channel_tables(cv);
  std::array<ByteTable, 3> out{};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) out[c][i] = unit_to_byte(f[c][i]);
  return out;
}

Rgb8 sample_gradient_map(const GradientMapData& g, float t) {
  if (g.reverse) t = 1.0f - t;
  const std::size_t n = std::min<std::size_t>(g.stop_count, 8);
  if (n == 0) return {0, 0, 0};
  t = std::clamp(t, 0.0f, 1.0f);
  if (!(t == t)) t = 0.0f;
  if (t <= g.stops[0].position) return g.stops[0].color;
  if (t >= g.stops[n - 1].position) return g.stops[n - 1].color;
  std::size_t c = 1;
  while (c + 1 < n && !(t <= g.stops[c].position)) ++c;
  const auto& lo = g.stops[c - 1];
  const auto& hi = g.stops[c];
  const float u =
      std::clamp((t - lo.position) / std::max(hi.position - lo.position, 0.000001f), 0.0f, 1.0f);
  Rgb8 out{};
  for (int k = 0; k < 3; ++k) {
    const float a = lo.color[k], b = hi.color[k];
    out[k] = unit_to_byte((a + (b - a) * u) / 255.0f);
  }
  return out;
}

}  // namespace quoril
