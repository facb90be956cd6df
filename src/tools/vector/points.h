// Small point helpers the vector tools share.
#pragma once

#include <cmath>
#include <optional>

#include "vector/vector_node.h"
#include "vector/width_profiles.h"

namespace quoril {

inline float point_distance(VectorPoint a, VectorPoint b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

}  // namespace quoril
