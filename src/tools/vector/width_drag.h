// The Width tool on a stroked path: which selected object and which spot of its centreline
// (or which of its width points) a press picks, and the stroke row a drag across the
// centreline gives, with the base width growing when the dragged width passes 1.5 times it.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

struct WidthSpot {
  std::uint64_t object_id = 0;
  VectorPoint point{}, normal{};  // on the centreline, world space
  float t = 0;                    // along the path, 0..1
  float width = 0;                // the stroke row's base width
  float factor = 1;               // the profile's factor at the spot
  float distance = 0;             // from the press
};

// The first stroke row of an object, when it is visible, painted and wider than 0.
const AppearanceItem* editable_stroke_row(const VectorObject& object);

// The spot of `object` (in world space through `world`) a press at `p` picks within
// `tolerance`: a width point's centre or stroke edges, else the centreline when the press
// lies on the stroke or within the tolerance of its edge.
std::optional<WidthSpot> pick_width_spot(const VectorObject& object, const VectorTransform& world, VectorPoint p,
                                         float tolerance);

// The width points of the object's editable stroke as the Width tool marks them, in world
// space through `world`: each on the centreline with its unit normal and half the stroke's
// width there (relative width x base width / 2). A stroke without a profile has its two
// ends at full width. Empty when the object has no editable stroke.
struct WidthMarker {
  VectorPoint point{}, normal{};
  float half = 0;
};
std::vector<WidthMarker> width_markers(const VectorObject& object, const VectorTransform& world);

// The stroke row after dragging `spot` to `pointer`: the dragged width is twice the
// pointer's distance across the centreline (at most 6,144).
std::expected<AppearanceItem, std::string> dragged_width_row(const AppearanceItem& row, const WidthSpot& spot,
                                                             VectorPoint pointer);

}  // namespace quoril
