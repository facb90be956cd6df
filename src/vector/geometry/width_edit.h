// The geometry of on-canvas width editing: the one sub-path being edited as a world-space
// polyline, where a point lies along it, and where a stroke's width points sit on it.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

inline constexpr std::size_t kWidthEditAnchors = 4096;
inline constexpr std::size_t kMaxWidthPoints = 512;

struct WidthPoint {
  float t = 0;
  float width = 1;
};
struct WidthHandle {
  VectorPoint point{};
  VectorPoint normal{};
  float t = 0;
  float reserved = 0;
  float width = 1;
};
struct PolylineHit {
  bool found = false;
  VectorPoint point{};
  VectorPoint normal{};
  float t = 0;
  float distance = 0;
};

std::expected<std::vector<VectorPoint>, std::string> width_edit_polyline(const VectorObject& object,
                                                                        const VectorTransform& world);
PolylineHit nearest_point_on_polyline(std::span<const VectorPoint> polyline, VectorPoint query);
std::vector<WidthHandle> place_width_handles(std::span<const VectorPoint> polyline, std::span<const WidthPoint> points);

}  // namespace quoril
