/*
 * Turns one typed value into an affine matrix in the order a, b, c, d, e, f, where x becomes a x +
 * c y + e. Sizes, rotation and shear hold the chosen reference point's position through the
 * offsets; a position moves that point to the value.
 */
#include "vector/geometry/numeric_transform.h"

#include <algorithm>
#include <cmath>

namespace quoril {

VectorPoint reference_point(VectorPoint mn, VectorPoint mx, std::uint8_t index) {
  // Index 5 gives row 1 and column 2, the middle of the right edge.
  const int r = std::min<int>(index, 8);
  const int row = r / 3, column = r - 3 * row;
  return {mn[0] + float(column) * (mx[0] - mn[0]) / 2, mn[1] + float(row) * (mx[1] - mn[1]) / 2};
}

std::optional<VectorTransform> numeric_transform(TransformField field, VectorPoint mn, VectorPoint mx,
                                                 std::uint8_t reference, KeepProportions keep, float value) {
  if (!std::isfinite(value) || !std::isfinite(mn[0]) || !std::isfinite(mn[1]) || !std::isfinite(mx[0]) ||
      !std::isfinite(mx[1])) {
    return std::nullopt;
  }
  const VectorPoint r = reference_point(mn, mx, reference);
  const float sx_box = mx[0] - mn[0], sy_box = mx[1] - mn[1];
  auto scale_about = [&](float sx, float sy) {
    return VectorTransform{sx, 0, 0, sy, r[0] - sx * r[0], r[1] - sy * r[1]};
  };
  const bool keep_ratio = keep == KeepProportions::Yes;
  switch (field) {
    case TransformField::X:
      return VectorTransform{1, 0, 0, 1, value - r[0], 0};
    case TransformField::Y:
      return VectorTransform{1, 0, 0, 1, 0, value - r[1]};
    case TransformField::Width: {
      // The floor of 0.001 avoids dividing by a flat box's zero size, and the clamp keeps zero or
      // negative values from collapsing or mirroring it.
      const float s = std::clamp(value / std::max(sx_box, 0.001f), 0.0001f, 1000000.0f);
      return scale_about(s, keep_ratio ? s : 1.0f);
    }
    case TransformField::Height: {
      const float s = std::clamp(value / std::max(sy_box, 0.001f), 0.0001f, 1000000.0f);
      return scale_about(keep_ratio ? s : 1.0f, s);
    }
    case TransformField::Rotation: {
      const float t = value * 0.017453292f;
      const float c = std::cos(t), s = std::sin(t);
      return VectorTransform{c, s, -s, c, r[0] - (c * r[0] - s * r[1]), r[1] - (s * r[0] + c * r[1])};
    }
    case TransformField::Shear: {
      // Degrees, held to 85 either way because the tangent grows without bound towards 90.
      const float k = std::tan(std::clamp(value, -85.0f, 85.0f) * 0.017453292f);
      return VectorTransform{1, 0, k, 1, -k * r[1], 0};
    }
  }
  return std::nullopt;
}

}  // namespace quoril
