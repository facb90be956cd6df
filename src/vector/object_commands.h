// The tree work of the object commands that restack and remove objects: the stacking passes
// of Arrange, removal by id at any depth, the top-level ids a layer offers to Select All,
// and the clipping-group check every such edit passes before it is committed.
//
// Every pass works on a list that shares its nodes with the layer's own; only the groups on
// the way to a changed node are copied.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// The payload byte of Arrange.
enum class ArrangeDirection : std::uint8_t { Forward = 0, Backward = 1, Front = 2, Back = 3 };

inline constexpr const char* kClipGroupIntegrity =
    "Release the clipping or mask group before moving, replacing or deleting its mask or its last content path.";

// Restacks the nodes of `nodes` whose ids are in `ids` among their siblings, in every visible,
// unlocked group on the way to them. Hidden or locked nodes never move and are stepped over;
// a node keeps its group. True when the order changed.
bool arrange_in_list(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, ArrangeDirection direction);

// Takes the nodes with the listed ids out of `nodes` at any depth (through every group).
// True when one was removed.
bool remove_nodes_by_id(VectorNodeList& nodes, const std::set<std::uint64_t>& ids);

// The nodes of `nodes` an object command reaches: depth first in stacking order, a hidden or
// locked node is passed over with everything inside it, a node whose id is listed is taken
// (and not entered), any other group is entered.
void collect_scoped_nodes(const VectorNodeList& nodes, const std::set<std::uint64_t>& ids,
                          std::vector<const VectorNode*>& out);

// The ids of the visible, unlocked nodes of one list, bottom to top; groups are not entered.
std::vector<std::uint64_t> visible_unlocked_ids(const VectorNodeList& nodes);

// The refusal text when, between `before` and `after`, a clipping or mask group still present
// lost, moved or replaced its mask (its top child) or its last content path; none otherwise.
// Trees past the clipboard's nesting or size limits are refused with that limit's text.
std::optional<std::string> check_clip_group_integrity(const VectorNodeList& before, const VectorNodeList& after);

}  // namespace quoril
