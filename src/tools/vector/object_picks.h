// What the Selection and Direct Selection tools find and change in one graphic layer's
// object list: the top-level node under a point, the nodes a marquee touches, the anchor or
// handle under a point, the anchors inside a marquee, and the moves of whole nodes and of
// single anchors and handles. Points are in the list's (the layer's) space; every edit goes
// through the copy-on-write slots of the tree, so the list handed in may share its nodes.
#pragma once

#include <cstdint>
#include <string>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "vector/geometry/cubic_runs.h"
#include "vector/object_measures.h"
#include "vector/tree_copies.h"
#include "vector/vector_node.h"

namespace quoril {

// Whether a point hits the object as painted (a fill, or within `tolerance` plus the stroke's
// reach of the outline), or a text where its letters are laid out; `world` maps the object
// into the point's space.
bool object_hit_at(const VectorObject& object, const VectorTransform& world, VectorPoint p, float tolerance);

// The index of the topmost top-level node hit at `p`; hidden and locked nodes are passed over.
std::optional<std::size_t> top_node_at(const VectorNodeList& nodes, VectorPoint p, float tolerance);

// The ids of the visible, unlocked top-level nodes the rectangle touches, bottom to top.
std::vector<std::uint64_t> nodes_in_marquee(const VectorNodeList& nodes, const BoundsRect& rect);

// The union of the bounds of the nodes with these ids, in the list's space; a node chosen
// inside a shown, unlocked group (from the Objects list) counts through its groups'
// transforms. None without any.
std::optional<BoundsRect> nodes_bounds(const VectorNodeList& nodes, const std::set<std::uint64_t>& ids);

// Composes `edit` (in the list's space) after the transform of each node with one of these
// ids, top-level or inside shown, unlocked groups not themselves listed; false when none was
// found. A `stroke_scale` other than 1 multiplies the stroke widths and dashes
// of every object inside those nodes (Scale strokes): the renderer strokes at the stored
// width whatever the transform, so the widths must follow the artwork by hand.
bool transform_top_nodes(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, const VectorTransform& edit,
                         float stroke_scale = 1.0f);

// Strokes follow through scale_node_strokes and stroke_scale_of (vector/tree_copies.h).

// The part of a path the Direct Selection tool grabbed.
enum class AnchorPartKind : std::uint8_t { Anchor, InHandle, OutHandle };
struct AnchorPartHit {
  SelectedAnchorEntry anchor;
  AnchorPartKind part = AnchorPartKind::Anchor;
};

// The anchor (or, of the objects in `with_handles`, the handle) within `reach` of `p`,
// topmost object first; objects that are hidden, locked, or inside a hidden or locked group
// are passed over.
// With `shown` (sorted by sort_anchor_entries), an object's handles count only where they
// show: on an anchor in `shown` or next to one, and at least `min_handle` long.
std::optional<AnchorPartHit> anchor_part_at(const VectorNodeList& nodes, VectorPoint p, float reach,
                                            const std::set<std::uint64_t>& with_handles,
                                            const std::vector<SelectedAnchorEntry>* shown = nullptr,
                                            float min_handle = 0.0f);

// Whether the anchor's handles show for this anchor selection: the anchor or a neighbour on
// its sub-path (round the end of a closed one) is selected. `selected` must be sorted by
// sort_anchor_entries: the overlay asks for every anchor of a path every frame.
bool anchor_handles_shown(std::span<const SelectedAnchorEntry> selected, std::uint64_t id, const SubPath& subpath,
                          std::size_t s, std::size_t a);
// Orders the entries by object, sub-path and anchor.
void sort_anchor_entries(std::vector<SelectedAnchorEntry>& entries);

// The leaf's id, then the ids of the groups around it from the innermost out; empty when the
// list does not hold the leaf.
std::vector<std::uint64_t> group_chain_of(const VectorNodeList& nodes, std::uint64_t leaf);
// The ids of the object leaves in the node with this id (the object itself for an object).
std::vector<std::uint64_t> leaf_ids_under(const VectorNodeList& nodes, std::uint64_t id);

// The topmost visible, unlocked object (at any depth) hit at `p`: its id. `parent` maps the
// list into the point's space (an isolated group's children lie under its groups' transforms).
std::optional<std::uint64_t> leaf_object_at(const VectorNodeList& nodes, VectorPoint p, float tolerance,
                                            const VectorTransform& parent = kIdentityTransform);

// Every anchor of the visible, unlocked plain or live paths whose position lies inside the
// rectangle (edges included).
std::vector<SelectedAnchorEntry> anchors_in_marquee(const VectorNodeList& nodes, const BoundsRect& rect);

// Moves the selected anchors (with their handles) by `delta`, in the list's space. The
// objects edited lose their live-shape parameters. False when nothing moved.
bool move_anchors(VectorNodeList& nodes, const std::vector<SelectedAnchorEntry>& anchors, VectorPoint delta);
// Maps the selected anchors (with their handles) through `edit`, in the list's space. The
// objects edited lose their live-shape parameters. False when nothing moved.
bool transform_anchors(VectorNodeList& nodes, const std::vector<SelectedAnchorEntry>& anchors, const VectorTransform& edit);
// The box of the selected anchors on the canvas, when more than one is selected and the box
// is wider or taller than 0.001.
std::optional<BoundsRect> selected_anchors_box(const VectorNodeList& nodes, const std::vector<SelectedAnchorEntry>& anchors);
// Align X and Y (modes 1 and 4) bring the selected anchors to their mean x or y; Space X and
// Y (6 and 7) space them evenly between the outermost two. Needs two anchors to align and
// three to space; false when nothing moved.
bool align_anchors(VectorNodeList& nodes, const std::vector<SelectedAnchorEntry>& anchors, std::uint8_t mode);

// Where each selected anchor of an editable path lies in the list's space, in the order of
// `anchors`; anchors of objects out of reach (hidden, locked, not a path) are left out.
std::vector<AnchorPosition> selected_anchor_positions(const VectorNodeList& nodes,
                                                      const std::vector<SelectedAnchorEntry>& anchors);
// Moves each listed anchor (with its handles) to its position in the list's space; anchors
// of objects out of reach stay where they are. False when nothing moved.
bool place_anchors(VectorNodeList& nodes, const std::vector<AnchorPosition>& placed);

// Moves one handle by `delta`; a Smooth or Symmetric anchor turns its other handle to stay
// opposite (Symmetric also keeps the length). The object loses its live-shape parameters.
bool move_handle(VectorNodeList& nodes, const AnchorPartHit& handle, VectorPoint delta);

// The nearest point of the topmost reachable path within `reach` of `p` (measured on the
// canvas): the object and where on its own sub-paths.
struct PathPointHit {
  std::uint64_t object_id = 0;
  std::size_t subpath = 0, segment = 0;
  float t = 0;
};
std::optional<PathPointHit> path_point_at(const VectorNodeList& nodes, VectorPoint p, float reach);

// The work one Object Lasso gesture may do over all layers (outline points flattened and
// point-in-polygon tests weighed by the polygon's points), and what it says past that.
inline constexpr std::uint64_t kLassoWorkBudget = 5'000'000;
inline constexpr const char* kLassoTooComplex = "The lasso is too complex. Use fewer points or a smaller area.";

// The ids of the visible, unlocked top-level nodes the lasso polygon reaches: an outline
// point inside it, or the polygon's first point inside the painted node. `budget` is shared
// by the gesture's layers; refused when it runs out.
std::expected<std::vector<std::uint64_t>, std::string> nodes_in_lasso(const VectorNodeList& nodes,
                                                                      std::span<const VectorPoint> polygon,
                                                                      std::uint64_t& budget);

// What a Pen press on existing artwork meets, topmost object first: an anchor (an open
// path's first or last is an open end), else a segment. Advanced objects and objects under a
// singular transform are passed over.
struct PenHit {
  enum class Kind : std::uint8_t { Anchor, OpenEnd, Segment } kind = Kind::Anchor;
  std::uint64_t object_id = 0;
  std::size_t subpath = 0;
  std::size_t index = 0;  // the anchor, or the segment
  float t = 0;            // on the segment
  bool first = false;     // the open end is the sub-path's first anchor
};
std::optional<PenHit> pen_hit_test(const VectorNodeList& nodes, VectorPoint p, float anchor_reach, float segment_reach);

// The transform from the reachable object's space to the list's, none when it is not found.
std::optional<VectorTransform> object_world_transform(const VectorNodeList& nodes, std::uint64_t id);

// The world transform of each visible object leaf, by id.
std::vector<std::pair<const VectorObject*, VectorTransform>> visible_leaves(const VectorNodeList& nodes);

}  // namespace quoril
