// Object-tree searches, copy-on-write leaf editors, and copies that carry a transform or
// fresh ids, shared by the object commands, tools, renderers and panels.
//
// Walkers never copy a tree to read it. An editor copies only the nodes on the path from the
// root list to the leaf it changes (make_node_editable), so other branches, layers and undo
// entries keep sharing their nodes; the caller works on its own copy of a root list and
// commits it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// The node is the object or group carrying the id, or holds it at any depth.
bool node_contains_id(const VectorNode& node, std::uint64_t id);
// The first object leaf (in leaf order) carrying the id; groups are never returned.
const VectorObject* find_leaf_object_by_id(const VectorNodeList& nodes, std::uint64_t id);
// Every group, a group before its children: its id and its symbol link.
void for_each_group(const VectorNodeList& nodes,
                    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& visit);
// Object id to name for every leaf; a later leaf with the same id wins.
std::unordered_map<std::uint64_t, std::string> object_names_by_id(const VectorNodeList& nodes);

// Hands the first object leaf with the id, made editable, to `visit`; a group id only leads
// the search inside that group. False when no object carries the id.
bool find_object_by_id(VectorNodeList& nodes, std::uint64_t id, const std::function<void(VectorObject&)>& visit);
// Visits, made editable, every leaf `filter` accepts; groups without such a leaf stay shared.
// Returns the number of leaves visited.
std::size_t for_each_matching_leaf(VectorNodeList& nodes, const std::function<bool(const VectorObject&)>& filter,
                                   const std::function<void(VectorObject&)>& visit);

// A new root list whose paints linked to `gradient_id` follow `gradient`, or, when it was
// removed, keep their look unlinked.
VectorNodeList apply_shared_gradient_to_leaves(const VectorNodeList& nodes, const SharedGradient* gradient,
                                               std::uint64_t gradient_id);

// A new node with `transform` composed onto the node's own (a group shares its children).
VectorNodeRef transformed_node(const VectorNode& node, const VectorTransform& transform);
VectorNodeList transform_nodes_copy(const VectorNodeList& nodes, const VectorTransform& transform);
// How much a transform thickens strokes: the square root of its area scale, so unequal axis
// scales take their geometric mean; 1 when that is not a normal positive number.
float stroke_scale_of(const VectorTransform& transform);
// Every stroke of the node (inside a group: of every object in it) drawn `factor` times as
// wide: its width, dash lengths and dash offset. Width profiles and arrowheads are measured
// in widths, so they follow. A factor within a millionth of 1 leaves the node shared.
void scale_node_strokes(VectorNodeRef& slot, float factor);
// The same for every visible, unlocked listed node at any depth, looking inside visible,
// unlocked groups only: what a transform of those nodes does to their strokes.
void scale_strokes_by_id(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, float factor);
// Deep copies in which every group and object takes the next id of `counter` in pre-order;
// a linked clone copied with its source follows the source's new id.
VectorNodeList copy_nodes_with_fresh_ids(const VectorNodeList& nodes, std::uint64_t& counter);
VectorObject copy_object_leaf(const VectorObject& object);
std::vector<SubPath> transform_subpaths(const std::vector<SubPath>& subpaths, const VectorTransform& transform);
// The object's own sub-paths in its parent's space.
std::vector<SubPath> transform_object_subpaths(const VectorObject& object);
// The outline tools work on: an advanced object's generated output, else its sub-paths.
const std::vector<SubPath>& object_path_geometry(const VectorObject& object);
// Path geometry and rows with their paints' placements, in the parent's space.
std::pair<std::vector<SubPath>, std::vector<AppearanceItem>> object_world_geometry(const VectorObject& object);

struct LayerRoots {
  VectorNodeList roots;
  std::uint64_t layer_id = 0;
};
// A pair with different layer ids, lengths, or node references (identity) differs.
bool layer_roots_differ(std::span<const LayerRoots> a, std::span<const LayerRoots> b);

}  // namespace quoril
