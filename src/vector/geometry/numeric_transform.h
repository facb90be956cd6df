// The transform that one typed or scrubbed value of the transform controls asks for: a
// position, size, rotation or shear about a reference point of the selection box.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "vector/vector_node.h"

namespace quoril {

enum class TransformField : std::uint8_t { X = 0, Y = 1, Width = 2, Height = 3, Rotation = 4, Shear = 5 };
enum class KeepProportions : std::uint8_t { No, Yes };

// Reference point r (capped at 8): row r / 3 and column r % 3 over the box, 0 the top-left
// corner, 4 the centre, 8 the bottom-right.
VectorPoint reference_point(VectorPoint box_min, VectorPoint box_max, std::uint8_t index);

// None when the value or the box is not finite: nothing is applied then, rather than a NaN
// transform reaching the document.
std::optional<VectorTransform> numeric_transform(TransformField field, VectorPoint box_min, VectorPoint box_max,
                                                 std::uint8_t reference, KeepProportions keep, float value);

}  // namespace quoril
