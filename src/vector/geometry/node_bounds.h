// Rectangles of nodes of the object tree: quick bounds (anchors and handles), exact curve
// bounds, how far strokes reach past the path, and the region an edit must redraw; and the
// click and marquee tests over the tree. Group transforms compose on the way down (the
// group's own first, the parent's last).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "vector/geometry/cubic_runs.h"
#include "vector/vector_node.h"

namespace quoril {

std::optional<BoundsRect> node_bounds(const VectorNode& node, const VectorTransform& transform);
// The first node carrying `id` ends the search, even without bounds.
std::optional<BoundsRect> find_node_bounds(const VectorNodeList& nodes, std::uint64_t id,
                                           const VectorTransform& transform);
// The exact box of what a node draws: its curves, and a text box's whole frame.
std::optional<BoundsRect> exact_node_bounds(const VectorNode& node, const VectorTransform& transform);
// How many objects exact_node_bounds has measured on the calling thread so far: what checks
// that a frame measures only what changed reads.
std::uint64_t exact_bounds_objects_measured_on_this_thread();

float stroke_row_extent(const AppearanceItem& row);
float max_stroke_extent(const VectorNode& node);

// The union of the padded bounds of the top-level nodes that one list holds and the other
// does not (compared by shared-node identity); none when nothing changed.
std::optional<BoundsRect> changed_nodes_bounds(const VectorNodeList& before, const VectorNodeList& after);

// The object-level click test the tree tests call at the leaves: the object, its world
// transform, the point and the tolerance.
using ObjectHitTest = std::function<bool(const VectorObject&, const VectorTransform&, VectorPoint, float)>;

// Hidden or locked nodes, and everything inside them, are never hit.
bool hit_test_node_tree(const ObjectHitTest& hit, const VectorNode& node, const VectorTransform& transform,
                        VectorPoint point, float tolerance);
// x0, y0, x1, y1 with edges inside. Hidden nodes are never hit; locked ones inside are.
bool marquee_hits_node(const ObjectHitTest& hit, const VectorNode& node, const VectorTransform& transform,
                       const BoundsRect& rect);

}  // namespace quoril
