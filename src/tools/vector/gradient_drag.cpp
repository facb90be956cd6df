/*
 * Turns a gradient paint's unit axis into canvas points, and a pointer position back into such an
 * axis, keeping no state between calls. The axis from gradient_axis_of feeds grab_gradient_end;
 * the end that was not grabbed then serves as the fixed anchor for dragged_gradient_axis.
 */
#include "tools/vector/gradient_drag.h"

#include <cmath>
#include <numbers>
#include <variant>

namespace quoril {

std::optional<GradientAxis> gradient_axis_of(const VectorObject& object, const VectorTransform& world,
                                             TargetedRow target) {
  const auto index = targeted_row_index(object.appearance.rows, target);
  const auto* g = index ? std::get_if<GradientPaint>(&object.appearance.rows[*index].paint) : nullptr;
  if (g == nullptr) return std::nullopt;
  const PaintXform& x = g->xform;
  // The paint's transform applies first and the object's second, taking the axis from gradient
  // space through object space to the canvas.
  const VectorTransform placed = compose_transforms(world, {x[0], x[1], x[2], x[3], x[4], x[5]});
  GradientAxis axis{apply_transform(placed, {0, 0}), apply_transform(placed, {1, 0})};
  if (!std::isfinite(axis.start[0]) || !std::isfinite(axis.start[1]) || !std::isfinite(axis.end[0]) ||
      !std::isfinite(axis.end[1]))
    return std::nullopt;
  return axis;
}

GradientGrab grab_gradient_end(const GradientAxis& axis, VectorPoint p, float radius) {
  const auto near = [&](VectorPoint q) { return std::hypot(p[0] - q[0], p[1] - q[1]) <= radius; };
  if (near(axis.end)) return GradientGrab::End;
  if (near(axis.start)) return GradientGrab::Start;
  return GradientGrab::None;
}

VectorPoint constrain_gradient_point(VectorPoint anchor, VectorPoint p) {
  const float vx = p[0] - anchor[0], vy = p[1] - anchor[1];
  const float length = std::hypot(vx, vy);
  // Too short a vector has no usable direction; the negated test also sends a NaN length down this
  // path.
  if (!(length >= 0.001f)) return p;
  constexpr double kStep = std::numbers::pi / 4;
  // From the anchor, (10, 4) lies at 21.8 degrees, which rounds to 0, giving (10.77, 0).
  const double angle = std::round(std::atan2(double(vy), double(vx)) / kStep) * kStep;
  return {anchor[0] + float(length * std::cos(angle)), anchor[1] + float(length * std::sin(angle))};
}

GradientAxis dragged_gradient_axis(VectorPoint anchor, VectorPoint pointer, bool from_start, bool constrain) {
  const VectorPoint p = constrain ? constrain_gradient_point(anchor, pointer) : pointer;
  return from_start ? GradientAxis{p, anchor} : GradientAxis{anchor, p};
}

}  // namespace quoril
