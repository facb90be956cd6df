// Editing a group in isolation: the path of group ids from a top-level group of a layer down
// to the group being edited, and what the Selection tool and new objects do inside it. The
// path holds only while every group on it is there, visible, unlocked and a group; anything
// else breaks it, and a broken path ends isolation entirely.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>

#include "vector/geometry/cubic_runs.h"
#include "vector/object_measures.h"
#include "vector/vector_node.h"

namespace quoril {

// The innermost isolated group's children and the transform from their space to the
// layer's. An empty path resolves to the list itself.
struct IsolatedScope {
  const VectorNodeList* children = nullptr;
  VectorTransform world = kIdentityTransform;
};
std::optional<IsolatedScope> resolve_isolation_path(const VectorNodeList& nodes, std::span<const std::uint64_t> path);

// The topmost child of the isolated group hit at `p` (layer space); locked children are
// passed over.
struct IsolatedHit {
  std::uint64_t id = 0;
  bool group = false;
};
std::optional<IsolatedHit> isolated_node_at(const VectorNodeList& nodes, std::span<const std::uint64_t> path,
                                            VectorPoint p, float tolerance);

// The union of the layer-space bounds of the isolated group's children with these ids.
std::optional<BoundsRect> isolated_nodes_bounds(const VectorNodeList& nodes, std::span<const std::uint64_t> path,
                                                const std::set<std::uint64_t>& ids);

// Composes `edit` (layer space) onto each child of the isolated group with one of these ids;
// false when the path is broken or none was found. The groups on the path are copied on
// write, so `nodes` may share them with the undo history.
bool transform_isolated_nodes(VectorNodeList& nodes, std::span<const std::uint64_t> path,
                              const std::set<std::uint64_t>& ids, const VectorTransform& edit,
                              float stroke_scale = 1.0f);

// Appends `node` (built in layer space) as the isolated group's topmost child, carried into
// the group's space; false when the path is broken or the group's transform is singular.
bool append_to_isolated_group(VectorNodeList& nodes, std::span<const std::uint64_t> path, VectorNodeRef node);
// Appends `children` (already in the isolated group's own space, as copies of its children
// are) on top of the isolated group's children; false when the path is broken.
bool append_children_to_isolated_group(VectorNodeList& nodes, std::span<const std::uint64_t> path,
                                       const VectorNodeList& children);

}  // namespace quoril
