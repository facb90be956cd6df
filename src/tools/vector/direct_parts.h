// What a Direct Selection press grabs on the focused path besides its anchors and handles,
// a rounded corner's radius widget or a point along a segment, and what dragging them does.
// Points are in the layer's space; objects inside groups are reached through their groups'
// transforms, and every edit goes through the tree's copy-on-write slots.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vector/geometry/anchor_rules.h"
#include "vector/object_measures.h"
#include "vector/vector_node.h"

namespace quoril {

struct CornerGrab {
  std::uint64_t object_id = 0;
  std::size_t subpath = 0, anchor = 0;
};
struct SegmentGrab {
  std::uint64_t object_id = 0;
  std::size_t subpath = 0, segment = 0;  // from anchor `segment` to the next
  float t = 0;
};

struct CornerWidgetSpot {
  std::size_t subpath = 0, anchor = 0;
  VectorPoint point{};  // the layer's space
};
// The radius widgets of the object's plain corners; `reach` keeps a widget at least 1.4
// times it away from its anchor, so the two never overlap on screen. `world` is the leaf's
// world transform (its own included).
std::vector<CornerWidgetSpot> corner_widget_spots(const VectorObject& object, const VectorTransform& world, float reach);

// The object's widget within 1.4 times `reach` of `p` (the first in order, replaced only by
// a strictly nearer one).
std::optional<CornerGrab> corner_widget_at(const VectorNodeList& nodes, std::uint64_t id, VectorPoint p, float reach);

// The point of the object's outline within `reach` of `p`, when it lies between 5 and 95 per
// cent along its segment (nearer an end the anchor or the body is meant).
std::optional<SegmentGrab> segment_at(const VectorNodeList& nodes, std::uint64_t id, VectorPoint p, float reach);

// What a Direct Selection press takes on the focused path: the nearest of its anchors, the
// pulled handles of its anchors (at least `min_handle` from the anchor) and its corner
// widgets, which catch at 1.4 times `reach` (a widget's distance counts divided by 1.4). An
// earlier candidate keeps a tie. A handle counts only where it shows: on an anchor of `shown`
// (sorted by sort_anchor_entries) or next to one; one that wins unseen is `hidden`, and the
// press then goes to the object under it instead.
struct FocusedPart {
  std::size_t subpath = 0, anchor = 0;
  AnchorPart part = AnchorPart::Anchor;
  bool hidden = false;
};
std::optional<FocusedPart> focused_part_at(const VectorNodeList& nodes, std::uint64_t id, VectorPoint p, float reach,
                                           float min_handle, std::span<const SelectedAnchorEntry> shown);

// The first corner widget of a live shape within 1.4 times `reach` of `p`, topmost object
// first: a press takes a live shape's corner without selecting the shape first.
std::optional<CornerGrab> live_corner_widget_at(const VectorNodeList& nodes, VectorPoint p, float reach);

// The point of a layer's vector mask a press takes: the nearest anchor or handle within
// `reach` of `p` (an earlier one keeps a tie: anchor, then in handle, then out handle), a
// handle only when it lies at least `min_handle` from its anchor. `transform` maps the mask
// path onto the canvas.
struct MaskPointPick {
  std::size_t subpath = 0, anchor = 0;
  AnchorPart part = AnchorPart::Anchor;
};
std::optional<MaskPointPick> mask_point_at(std::span<const SubPath> subpaths, const VectorTransform& transform,
                                           VectorPoint p, float reach, float min_handle);

// A vector-masked layer's effective mask: the path's coverage times the painted component,
// each pixel the product of the two 8-bit fractions to the nearest step, in place. False,
// with `coverage` untouched, when the two planes differ in size.
bool multiply_mask_planes(std::span<std::uint8_t> coverage, std::span<const std::uint8_t> painted);

// Bends the grabbed segment so that its point at the grabbed parameter follows the pointer
// from `press`; a straight segment moves whole with its two anchors. The object loses its
// live-shape parameters. False when nothing moved.
bool bend_segment(VectorNodeList& nodes, const SegmentGrab& grab, VectorPoint press, VectorPoint pointer);

// Sets the grabbed corner's radius (and that of the other selected plain corners of the
// object) from the pointer. A live rectangle keeps its parameters with the four radii; a
// polygon or star keeps them while every corner carries one radius. False when nothing changed.
bool drag_corner_radius(VectorNodeList& nodes, const CornerGrab& grab, VectorPoint pointer,
                        std::span<const SelectedAnchorEntry> selected);

}  // namespace quoril
