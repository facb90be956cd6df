/*
 * Works out where canvas pixels fall on the rulers and which of them get ticks. The scale's origin
 * and signed factor for one axis are what the tick listing takes; the step choice needs the
 * factor's magnitude, since a negative one never reaches 60 and yields 10000.
 */
#include "tools/vector/ruler_ticks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quoril {

std::optional<RulerScale> ruler_scale(VectorPoint top_left, VectorPoint top_right, VectorPoint bottom_left,
                                      std::uint32_t canvas_width, std::uint32_t canvas_height) {
  // Written as negated comparisons so that a NaN corner also gives no scale.
  if (!(std::fabs(top_right[1] - top_left[1]) <= 0.5f) || !(std::fabs(bottom_left[0] - top_left[0]) <= 0.5f))
    return std::nullopt;
  const float sx = (top_right[0] - top_left[0]) / float(std::max<std::uint32_t>(canvas_width, 1));
  const float sy = (bottom_left[1] - top_left[1]) / float(std::max<std::uint32_t>(canvas_height, 1));
  if (!(std::fabs(sx) >= 0.000001f) || !(std::fabs(sy) >= 0.000001f)) return std::nullopt;
  return RulerScale{top_left[0], top_left[1], sx, sy};
}

float ruler_step(float points_per_pixel) {
  static constexpr float kSteps[] = {1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 5000};
  for (float s : kSteps)
    if (points_per_pixel * s >= 60.0f) return s;
  return 10000.0f;
}

namespace {

// floor / ceil held within the 64-bit range; NaN gives 0.
std::int64_t saturated(double v) {
  if (std::isnan(v)) return 0;
  // As a double this rounds up to 2^63, one past the largest integer, so the test below must be
  // >=; casting that value would be undefined.
  constexpr double kMax = double(std::numeric_limits<std::int64_t>::max());
  if (v >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (v <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(v);
}

}  // namespace

std::vector<RulerTick> ruler_ticks(float start, float end, float origin, float scale, float step, std::size_t limit) {
  std::vector<RulerTick> out;
  if (!(step > 0) || scale == 0) return out;
  // Screen positions go back to canvas values. A mirrored view has a negative scale and swaps the
  // two ends, hence the min and max below. Stretch 0 to 100, origin 10, scale 1, step 50 gives -10
  // and 90, so indices -1 to 2 and ticks at -50, 0, 50 and 100.
  const double a = (double(start) - origin) / scale, b = (double(end) - origin) / scale;
  const std::int64_t i0 = saturated(std::floor(std::min(a, b) / step));
  const std::int64_t i1 = saturated(std::ceil(std::max(a, b) / step));
  for (std::int64_t i = i0; i <= i1 && out.size() < limit; ++i) {
    // Multiplying the index, rather than adding the step repeatedly, keeps rounding errors from
    // piling up.
    const double value = double(i) * step;
    out.push_back({value, float(origin + value * scale)});
    // Incrementing past the largest integer would overflow.
    if (i == std::numeric_limits<std::int64_t>::max()) break;
  }
  return out;
}

}  // namespace quoril
