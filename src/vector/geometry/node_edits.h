// Small edits and lookups over a layer's shared node lists, keyed by node id. Edits copy
// only the nodes on the way to a change (copy-on-write), so untouched nodes stay the same
// shared nodes and redraw regions can be found by node identity.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// Removes every node whose id is listed (a listed group with its whole subtree), at any depth.
void remove_objects_by_id(VectorNodeList& nodes, const std::unordered_set<std::uint64_t>& ids);
// Replaces the first node carrying `id` (depth first) by `replacements`; false when none does.
bool replace_node_by_id(VectorNodeList& nodes, std::uint64_t id, std::span<const VectorNodeRef> replacements);
// The children of the last group of the chain and the composed transform; none when an id is
// missing or names an object, a hidden group or a locked group.
std::optional<std::pair<const VectorNodeList*, VectorTransform>> resolve_group_path(const VectorNodeList& nodes,
                                                                                   std::span<const std::uint64_t> ids);
// The tree cut down to the listed members; `found` gathers the listed ids that are visible.
VectorNodeList export_set_subtree(const VectorNodeList& nodes, const std::unordered_set<std::uint64_t>& ids,
                                  std::unordered_set<std::uint64_t>& found);
enum class PaintRow : unsigned char { Fill, Stroke };
void set_first_paint_row(std::vector<AppearanceItem>& rows, PaintRow which, VectorPaint paint);

}  // namespace quoril
