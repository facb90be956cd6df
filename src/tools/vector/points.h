// Small point helpers the vector tools share.
#pragma once

#include <cmath>
#include <optional>

#include "vector/vector_node.h"

namespace quoril {

inline float point_distance(VectorPoint a, VectorPoint b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// The inverse, none when the transform is singular (|ad - bc| below 1e-12).
inline std::optional<VectorTransform> inverse_transform(const VectorTransform& w) {
  const float det = w[0] * w[3] - w[1] * w[2];
  if (!(std::fabs(det) >= 1e-12f)) return std::nullopt;
  return VectorTransform{w[3] / det, -w[1] / det, -w[2] / det, w[0] / det, (w[2] * w[5] - w[3] * w[4]) / det,
                         (w[1] * w[4] - w[0] * w[5]) / det};
}

}  // namespace quoril
