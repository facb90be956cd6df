// Small questions over one vector node and its subtree, and the visitor steps the model's
// walkers apply to one object or group at a time.
//
// Every predicate walks depth first, a node before its children, children in list order,
// and answers at the first hit. Group ids and object ids share one id space, so each
// comparison is a plain equality of ids whatever kind of node carries them. The walks use an
// explicit stack: the trees come from files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

using OrderedIdSet = std::set<std::uint64_t>;

// A linear search of an id list.
bool id_listed(std::span<const std::uint64_t> ids, std::uint64_t id);

// ---- predicates --------------------------------------------------------------------------

// The node's own id or the id of any node beneath it is listed.
bool match_object_ids(std::span<const std::uint64_t> ids, const VectorNode& node);
bool subtree_has_id(std::uint64_t id, const VectorNode& node);
// The first node in pre-order carrying the id, or null.
const VectorNode* find_node_by_id(std::uint64_t id, const VectorNode& node);
// The name of the first group carrying the id; objects are neither matched nor searched.
std::optional<std::string> find_group_name(std::uint64_t group_id, const VectorNode& node);
// An object leaf at any depth; empty groups do not count, hidden leaves do.
bool subtree_has_object(const VectorNode& node);
bool subtree_has_advanced(const VectorNode& node);
// Only the parameters' kind is looked at: the mesh need not be valid.
bool subtree_has_mesh(const VectorNode& node);
// A clone in the subtree whose source is listed.
bool subtree_references_any(std::span<const std::uint64_t> ids, const VectorNode& node);
bool subtree_has_clone_of(const OrderedIdSet& ids, const VectorNode& node);
// A clone that is not listed itself and whose source is listed: deleting or replacing the
// listed objects would leave it without its source.
bool outside_clone_in_list(std::span<const std::uint64_t> ids, const VectorNode& node);
bool outside_clone_in_set(const OrderedIdSet& ids, const VectorNode& node);
// Some clipping group with children (the node itself included) has the id as its mask.
bool is_clip_mask_in_subtree(std::uint64_t id, const VectorNode& node);
// Some fill or stroke row in the subtree paints with a pattern of the symbol.
bool subtree_uses_pattern_symbol(std::uint64_t symbol_id, const VectorNode& node);
// A listed node reachable without entering or matching a hidden or locked node.
bool find_visible_unlocked_id(std::span<const std::uint64_t> ids, const VectorNode& node);
// True at the first object leaf the predicate accepts; the predicate is not called after it.
bool any_leaf_matches(const std::function<bool(const VectorObject&)>& predicate, const VectorNode& node);

// ---- collections -------------------------------------------------------------------------

// Every group and object id, hidden and locked nodes included.
void collect_tree_ids(const VectorNodeList& nodes, OrderedIdSet& out);
// Each listed id naming a node that is neither hidden nor under a hidden group; locked
// groups are entered.
void collect_visible_listed_ids(std::span<const std::uint64_t> ids, const VectorNode& node,
                                std::unordered_set<std::uint64_t>& out);

// ---- visitors ----------------------------------------------------------------------------

// The object becomes a plain path holding a copy of `subpaths`.
void set_plain_subpaths(const std::vector<SubPath>& subpaths, VectorObject& object);
// Appends (layer index, group id) when the group is an instance of the symbol and is not the
// excluded group.
void collect_symbol_instances(std::uint64_t symbol_id, std::uint64_t excluded_group, std::size_t layer_index,
                              std::vector<std::pair<std::size_t, std::uint64_t>>& out, const VectorGroup& group);
const AppearanceItem* find_pattern_row(const VectorObject& object);
// A pattern row's symbol field holds an index into `table` (as pasted or imported): an index
// inside the table becomes that symbol's id, any other turns the row into opaque grey.
void remap_pattern_symbols(std::span<const std::uint64_t> table, VectorObject& object);

}  // namespace quoril
