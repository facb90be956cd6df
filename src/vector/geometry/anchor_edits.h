// Edits of selected anchors that the path-point panel runs on one object at a time (move,
// cut, change kind, transform), each ending the same way: Auto anchors refreshed, the
// caller's changed flag set when a value changed, and derived geometry dropped (a live
// offset keeps its kind and is rebuilt from its fingerprint). Also the small appearance
// utilities of path operations.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "common/rgb8.h"
#include "vector/vector_node.h"

namespace quoril {

using AnchorSelection = std::span<const std::pair<std::size_t, std::size_t>>;
// (object id, sub-path, anchor) to a world-space delta.
using AnchorDeltas = std::map<std::tuple<std::uint64_t, std::size_t, std::size_t>, VectorPoint>;

void move_selected_anchors(VectorObject& object, AnchorSelection selection, const AnchorDeltas& deltas,
                           const VectorTransform& world, bool& changed);
void cut_at_selected_anchors(VectorObject& object, AnchorSelection selection, bool& changed);
void set_selected_anchor_kind(VectorObject& object, AnchorSelection selection, AnchorKind kind, bool& changed);
void transform_selected_anchors(VectorObject& object, AnchorSelection selection, const VectorTransform& world,
                                const VectorTransform& edit, bool& changed);

void transform_paint(VectorPaint& paint, const VectorTransform& m);
Appearance transform_appearance_paints(const Appearance& appearance, const VectorTransform& m);
std::optional<Rgba8Bytes> first_stroke_swatch_colour(std::optional<Rgba8Bytes> found,
                                                     std::span<const AppearanceItem> rows);
void remove_stroke_rows(std::vector<AppearanceItem>& rows);
void remove_object_ref(VectorNodeList& list, const VectorNode* object);

}  // namespace quoril
