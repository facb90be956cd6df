// The tree work of the object commands that restack and remove objects: the stacking passes
// of Arrange, removal by id at any depth, the top-level ids a layer offers to Select All,
// and the clipping-group check every such edit passes before it is committed.
//
// Every pass works on a list that shares its nodes with the layer's own; only the groups on
// the way to a changed node are copied.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <span>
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
// ---- isolation ------------------------------------------------------------------------------

inline constexpr std::size_t kMaxIsolationDepth = 64;

// The children of the innermost group of an isolation path, each id naming a visible, unlocked
// group of the list before; with `transform`, the path's groups' transforms are composed onto
// it. Null when a step fails.
const VectorNodeList* isolated_children(const VectorNodeList& roots, std::span<const std::uint64_t> path,
                                        VectorTransform* transform = nullptr);
// How many leading ids of the path still lead through visible, unlocked groups.
std::size_t valid_isolation_depth(const VectorNodeList& roots, std::span<const std::uint64_t> path);
// The ids from the outermost group down to the group `id`, none when the group is not there,
// lies in a hidden or locked group, or sits deeper than the isolation limit.
std::optional<std::vector<std::uint64_t>> isolation_path_to(const VectorNodeList& roots, std::uint64_t id);
// Runs `edit` on the isolated group's children in `roots` (copied on write); false when the
// path fails or the edit changed nothing.
bool edit_isolated_children(VectorNodeList& roots, std::span<const std::uint64_t> path,
                            const std::function<bool(VectorNodeList&)>& edit);

// The object list's one-row move: the visible, unlocked node with the id (inside visible,
// unlocked groups only) swaps with its neighbour above (`forward`) or below, whatever that
// neighbour is. False when the node is out of reach or already at that end of its list.
bool step_node_in_list(VectorNodeList& nodes, std::uint64_t id, bool forward);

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

inline constexpr const char* kGroupTooDeep =
    "Grouping here would nest deeper than the 128-level limit. Ungroup the deepest groups first.";
inline constexpr const char* kNothingToGroup = "Select a movable object first";
inline constexpr const char* kNothingToMove = "Select movable objects first";

// Gathers the visible, unlocked nodes with the listed ids into a new group with `group_id`
// (named "Group {id}"). When they all sit in one list (the top level or one group's
// children) the group goes there; otherwise it goes to the top level, each node keeping its
// place on the canvas. The group takes the place of the last item of its list that is, or
// holds, one of the nodes. Refused when nothing is found, when the tree would nest past its
// limit, or when a clipping group would lose its mask or last content.
std::expected<VectorNodeList, std::string> group_nodes(const VectorNodeList& nodes,
                                                        const std::set<std::uint64_t>& ids, std::uint64_t group_id);

// Dissolves the visible, unlocked groups with the listed ids (at any depth) into their
// parents: each child takes the group's place in order, its transform composed with the
// group's, so nothing moves on the canvas. The released children's ids are appended to
// `released` in order. Hidden or locked groups, and what they hold, stay.
bool ungroup_nodes(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, std::vector<std::uint64_t>& released);

inline constexpr const char* kClipTopMustBePath =
    "The topmost selected object must be a path or shape. Enter a group to select its clipping shape.";

// Make Clipping Mask / Make Luminance Mask: the reachable listed nodes gather into a new
// group (as group_nodes does) named "Clip group" (outline clip) or "Mask group", whose top
// child, the topmost selected node, masks the others. Refused when the topmost selected node
// is a group or nothing is selected.
std::expected<VectorNodeList, std::string> make_clip_group(const VectorNodeList& nodes,
                                                            const std::set<std::uint64_t>& ids, std::uint64_t group_id,
                                                            ClipMode mode);
// Release Clipping Mask: the listed clipping groups (at any depth) become plain groups with
// their members, names and settings kept. True when one changed.
bool release_clip_groups(VectorNodeList& nodes, const std::set<std::uint64_t>& ids);

enum class NodeFlag : std::uint8_t { Hidden = 0, Locked = 1 };
// Sets or clears a flag. With `ids`, on the listed nodes only (a listed group's own flag;
// hidden or locked groups that are not listed are not entered); without, on every node at
// every depth. Nodes already holding the value stay shared. True when one changed.
bool set_node_flags(VectorNodeList& nodes, NodeFlag flag, bool value, const std::set<std::uint64_t>* ids);

// Release Compound Path: each listed visible, unlocked plain path with more than one
// sub-path is replaced, where it is, by one path per sub-path named "{name} {n}" (n from 1),
// each with a fresh id from `counter` and its fills back to the non-zero rule. The new ids
// are appended to `released`; a spent counter sets `refusal` and stops. True when one split.
bool split_compound_paths(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, std::uint64_t& counter,
                          std::vector<std::uint64_t>& released, std::optional<std::string>& refusal);

// Reflect Horizontally / Vertically: the listed visible, unlocked nodes mirror about the
// centre of their shared anchor bounds, each in its own list's space. True when one moved.
bool reflect_nodes(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, bool horizontal);

// The appearance every listed object shares (rows, opacity, blend); none when they differ or
// no object is given. Groups are passed over.
std::optional<Appearance> shared_appearance(std::span<const VectorNode* const> nodes);

// Select Same (0 fill, 1 stroke paint, 2 stroke width, 3 appearance, against `reference`) and
// Select Type (4 paths, 5 live shapes, 6 text, 7 groups, 8 linked clones, 9 compound paths):
// the ids of the visible, unlocked nodes of `nodes` that match, depth first in stacking order.
// Groups are searched, and taken whole only by 7.
void match_objects(const VectorNodeList& nodes, std::uint8_t mode, const std::optional<Appearance>& reference,
                   std::vector<std::uint64_t>& out);

inline constexpr const char* kMoveIntoItself = "An object cannot be moved into itself or one of its descendants";
inline constexpr const char* kMoveDestinationUnusable =
    "The destination group is locked, hidden, missing or has a singular transform";

// Move to Layer: the visible, unlocked listed nodes of every list leave their places and go on
// top of list `destination` (its root, or the children of `group` there), each keeping its
// place on the canvas and its id. Refused when the destination is unusable or moved itself,
// when a clip group would lose its mask or last content, when a linked clone and its source
// would end up on different layers, or when a clone's source would change its coordinate
// system without it.
std::expected<std::vector<VectorNodeList>, std::string> move_nodes_to_list(const std::vector<VectorNodeList>& lists,
                                                                           std::size_t destination,
                                                                           std::optional<std::uint64_t> group,
                                                                           const std::set<std::uint64_t>& ids);

// The refusal text when, between `before` and `after`, a clipping or mask group still present
// lost, moved or replaced its mask (its top child) or its last content path; none otherwise.
std::optional<std::string> check_clip_group_integrity(const VectorNodeList& before, const VectorNodeList& after);

}  // namespace quoril
