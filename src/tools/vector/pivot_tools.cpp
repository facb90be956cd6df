/*
 * Turns a pivot drag into an affine transform in two steps: an amount (angle, axis or factors) is
 * measured from the points, then a linear part built from it is placed about the pivot. The
 * amounts come from the same functions the read-outs use, so a change to snapping or clamping
 * there reaches both.
 */
#include "tools/vector/pivot_tools.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/vector/canvas_readouts.h"

namespace quoril {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Rounds to the nearest 45 degrees, halves away from zero: 100 degrees is 2.22 units, 2.72 after
// the offset, truncated to 2, so 90 degrees.
float round_to_eighth(float angle) {
  const float units = angle / (kPi / 4);
  return std::trunc(units + std::copysign(0.5f, units)) * (kPi / 4);
}

// The linear part `m` applied about `c`.
VectorTransform about(float a, float b, float c, float d, VectorPoint centre) {
  // The translation is the centre minus its image under the linear part, which keeps the centre
  // fixed.
  return {a, b, c, d, centre[0] - (a * centre[0] + c * centre[1]), centre[1] - (b * centre[0] + d * centre[1])};
}

float axis_factor(float from, float to) {
  // A press almost level with the pivot on this axis has no usable ratio and leaves the axis
  // unscaled; the negated test also catches NaN.
  if (!(std::fabs(from) >= 0.001f)) return 1.0f;
  const float f = std::clamp(to / from, -100.0f, 100.0f);
  // Keeps the sign, so a drag across the pivot still mirrors, and the axis never collapses to
  // zero.
  if (std::fabs(f) < 0.01f) return std::copysign(0.01f, f);
  return f;
}

}  // namespace

float pivot_rotation(VectorPoint pivot, VectorPoint press, VectorPoint p, bool shift) {
  const float angle = swept_angle(pivot, press, p);
  return shift ? round_to_eighth(angle) : angle;
}

float pivot_reflect_axis(VectorPoint pivot, VectorPoint p, bool shift) {
  const float theta = std::atan2(p[1] - pivot[1], p[0] - pivot[0]);
  return shift ? round_to_eighth(theta) : theta;
}

std::array<float, 2> pivot_scale_factors(VectorPoint pivot, VectorPoint press, VectorPoint p, bool shift) {
  const VectorPoint a0{press[0] - pivot[0], press[1] - pivot[1]}, a1{p[0] - pivot[0], p[1] - pivot[1]};
  const float l0 = std::hypot(a0[0], a0[1]);
  if (shift || l0 < 0.001f) {
    // A ratio of lengths is never negative, so the single factor does not mirror.
    const float f = l0 >= 0.001f ? std::max(std::hypot(a1[0], a1[1]) / l0, 0.01f) : 1.0f;
    return {f, f};
  }
  return {axis_factor(a0[0], a1[0]), axis_factor(a0[1], a1[1])};
}

VectorTransform pivot_transform(PivotTool tool, VectorPoint pivot, VectorPoint press, VectorPoint p, bool shift) {
  switch (tool) {
    case PivotTool::Rotate: {
      const float angle = pivot_rotation(pivot, press, p, shift);
      const float c = std::cos(angle), s = std::sin(angle);
      return about(c, s, -s, c, pivot);
    }
    case PivotTool::Reflect: {
      const float theta = pivot_reflect_axis(pivot, p, shift);
      // Reflection takes twice the axis angle: an axis at 90 degrees gives c = -1, s = 0, which
      // flips x and keeps y.
      const float c = std::cos(2 * theta), s = std::sin(2 * theta);
      return about(c, s, s, -c, pivot);
    }
    case PivotTool::Scale: {
      const auto f = pivot_scale_factors(pivot, press, p, shift);
      return about(f[0], 0, 0, f[1], pivot);
    }
  }
  return kIdentityTransform;
}

}  // namespace quoril
