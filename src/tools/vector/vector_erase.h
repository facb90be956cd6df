// The Vector Eraser on the selected paths of one layer, and on every path inside a selected
// group: a round eraser of a radius swept along the gesture takes its area out of filled
// paths, and cuts unfilled paths where they enter and leave it, dropping the parts beneath.
// Pieces of one path after the first become new paths with new ids; a path left with nothing
// is removed, and so is a group left with nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vector/geometry/path_boolean.h"
#include "vector/vector_node.h"

namespace quoril {

inline constexpr float kMinEraserRadius = 0.5f, kMaxEraserRadius = 4096.0f;

// The gesture with the constrain modifier held: one straight segment from its first point to
// the pointer's distance along the nearest multiple of 45 degrees (a pointer within 0.001 of
// the start keeps its own place).
std::vector<VectorPoint> constrained_eraser_gesture(VectorPoint first, VectorPoint pointer);

// The union of the eraser's disc swept along each segment of the gesture (world space).
ContourList swept_eraser_area(std::span<const VectorPoint> gesture, float radius);

struct EraseResult {
  VectorNodeList nodes;
  std::vector<std::uint64_t> selection;  // what is left of the erased paths, and their pieces
  bool changed = false;
};

// `next_id` advances by the new pieces' ids.
std::expected<EraseResult, std::string> erase_with_gesture(const VectorNodeList& nodes,
                                                           std::span<const std::uint64_t> selected,
                                                           std::span<const VectorPoint> gesture, float radius,
                                                           std::uint64_t& next_id);

}  // namespace quoril
