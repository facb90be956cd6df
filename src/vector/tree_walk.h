// Walks over vector trees that address nodes by id, and the bounded walks that copies,
// moves, ungroups and symbol commands run before they change anything.
//
// edit_node_by_id edits the first node in depth-first order (list order, a group before its
// children) that carries the id. Only the groups on the path to it and the node itself are
// made editable, so a search that misses copies nothing. Walks of whole trees use explicit
// stacks: trees come from files.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// ---- search and edit by id ---------------------------------------------------------------

// True when some node at any depth of `nodes` carries `id`.
bool match_object_ids(const VectorNodeList& nodes, std::uint64_t id);
const VectorNode* find_node_by_id(const VectorNodeList& nodes, std::uint64_t id);
const VectorObject* find_object_by_id(const VectorNodeList& nodes, std::uint64_t id);
const VectorGroup* find_group_by_id(const VectorNodeList& nodes, std::uint64_t id);

// Runs `edit` on the first node carrying `id` once it is editable; false when none does.
bool edit_node_by_id(VectorNodeList& nodes, std::uint64_t id, const std::function<void(VectorNode&)>& edit);

// The members. Each returns `found`; an edit meant for one kind does nothing to the other.
struct EditResult {
  bool found = false;
  bool empty = false;    // the edited object has no sub-paths left
  bool changed = false;  // a value changed
};

EditResult set_subpath_by_id(VectorNodeList& nodes, std::uint64_t id, const std::vector<Anchor>& anchors,
                             const VectorTransform& transform, std::size_t index, bool closed);
EditResult insert_anchor_by_id(VectorNodeList& nodes, std::uint64_t id, std::size_t sub, std::size_t anchor, float t);
EditResult set_group_opacity_by_id(VectorNodeList& nodes, std::uint64_t id, float opacity);
EditResult set_group_blend_by_id(VectorNodeList& nodes, std::uint64_t id, BlendMode blend);
EditResult set_group_isolate_by_id(VectorNodeList& nodes, std::uint64_t id, bool isolate);
EditResult set_group_clip_mode_by_id(VectorNodeList& nodes, std::uint64_t id, ClipMode mode);
EditResult clear_symbol_link_by_id(VectorNodeList& nodes, std::uint64_t id);
EditResult release_clip_group_by_id(VectorNodeList& nodes, std::uint64_t id);
EditResult make_clip_group_by_id(VectorNodeList& nodes, std::uint64_t id, ClipMode mode);
EditResult set_group_children_by_id(VectorNodeList& nodes, std::uint64_t id, const VectorNodeList& children);
EditResult rename_group_by_id(VectorNodeList& nodes, std::uint64_t id, const std::string& name);
EditResult rename_node_by_id(VectorNodeList& nodes, std::uint64_t id, const std::string& name);
EditResult toggle_hidden_by_id(VectorNodeList& nodes, std::uint64_t id);
EditResult toggle_locked_by_id(VectorNodeList& nodes, std::uint64_t id);
EditResult replace_node_by_id(VectorNodeList& nodes, std::uint64_t id, const VectorNode& replacement);
EditResult replace_first_stroke_by_id(VectorNodeList& nodes, std::uint64_t id, const AppearanceItem& stroke);
EditResult remove_width_point_by_id(VectorNodeList& nodes, std::uint64_t id, float position);
// Moves an object or group by a translation (appended after its transform).
EditResult translate_node_by_id(VectorNodeList& nodes, std::uint64_t id, float dx, float dy);

// ---- whole-tree visits -------------------------------------------------------------------

// Every object leaf not hidden and under no hidden group, bottom to top, with the transform
// from its own space to the space of `roots`.
void visit_leaves_with_transform(const VectorNodeList& roots,
                                 const std::function<void(const VectorObject&, const VectorTransform&)>& visit);
// Every object leaf, hidden ones included, bottom to top.
std::vector<const VectorObject*> collect_leaf_objects(const VectorNodeList& roots);
std::size_t count_vector_nodes(const VectorNodeList& roots);

// ---- bounded walks -----------------------------------------------------------------------

inline constexpr std::uint32_t kMaxWalkLevel = 64;
inline constexpr std::uint64_t kWalkBudget = 100'000;
inline constexpr const char* kWalkTooDeep = "Object nesting exceeds the clipboard limit";
inline constexpr const char* kWalkOverBudget = "Too many objects in the clipboard";
inline constexpr const char* kNewIdInUse = "The new object's ID is already in use";
inline constexpr const char* kUngroupMovesCloneSource =
    "Unlink this source's clones before ungrouping it into a different coordinate system.";
inline constexpr const char* kMoveSplitsCloneLink = "Move a linked source and its clones together, or unlink the clones first";
inline constexpr const char* kMoveMovesCloneSource =
    "Unlink the source's clones before moving it into a different coordinate system.";

using WalkResult = std::expected<void, std::string>;

WalkResult clone_object_subtree_bounded(const VectorNodeList& nodes, std::uint32_t level, std::uint64_t& budget);
WalkResult check_new_id_unused(const VectorNodeList& nodes, std::uint32_t level, std::uint64_t& budget,
                               std::uint64_t new_id);
WalkResult check_ungroup_clone_sources(const std::vector<VectorNodeList>& after, std::uint32_t level,
                                       std::uint64_t& budget, const std::unordered_set<std::uint64_t>& clone_sources,
                                       const std::unordered_map<std::uint64_t, VectorTransform>& previous);
WalkResult check_move_clone_sources(const VectorNodeList& moved, std::uint32_t level, std::uint64_t& budget,
                                    const std::vector<VectorNodeList>& before,
                                    const std::vector<VectorNodeList>& after);
WalkResult collect_symbol_and_gradient_refs(const VectorNodeList& nodes, std::uint32_t level, std::uint64_t& budget,
                                            std::unordered_set<std::uint64_t>& symbols,
                                            std::unordered_set<std::uint64_t>& gradients);

void make_symbol_instance(VectorNodeList& nodes, std::uint64_t group_id, const VectorNodeList& children,
                          std::uint64_t symbol_id, const std::string& name);
void redefine_symbol_instance(VectorNodeList& nodes, std::uint64_t group_id, const VectorNodeList& children);

// Refused when moving the nodes with `moved` ids to list `destination` would leave a linked
// clone in another list than its source (or names a source found in no list): a clone is
// drawn from its source's geometry, and the two must share a layer to share a space.
WalkResult check_clone_links_stay_together(const std::vector<VectorNodeList>& lists,
                                           const std::unordered_set<std::uint64_t>& moved, std::size_t destination);

bool any_external_clone_of(const std::vector<VectorNodeList>& lists, const std::unordered_set<std::uint64_t>& ids);
bool any_clone_referencing(const std::vector<VectorNodeList>& lists, const std::vector<std::uint64_t>& ids);

}  // namespace quoril
