// The open document's object selection, how it is pruned after the trees changed, linked
// clones following their sources, and small value helpers of the object commands (affine
// concatenation, width-profile evaluation, number lists, an object bounds memo).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vector/object_measures.h"
#include "vector/vector_node.h"

namespace quoril {

// Held once per open document and copied into every vector-layer undo entry.
struct ObjectSelection {
  std::optional<std::uint64_t> layer;  // none: no object selection
  std::vector<std::uint64_t> ids;      // objects and groups; the first is focused
  std::vector<SelectedAnchorEntry> anchors;
  std::vector<std::array<std::uint64_t, 4>> anchor_parts;  // object, sub-path, anchor, tool value
};

// Keeps only ids that still name a node, and anchors (and anchor parts) whose object, sub-path
// and anchor still exist; an emptied selection loses its layer.
void retain_existing_object_ids(ObjectSelection& selection, std::span<const VectorNodeList> lists);

inline constexpr int kCloneSyncPasses = 8;
// Brings every linked clone's content in line with its source (mapped through the source's
// transform); a clone whose source is not in `nodes` becomes a plain path that keeps its
// look. Clones of clones follow within 8 passes. Returns the ids of the clones changed.
std::vector<std::uint64_t> sync_linked_clones(VectorNodeList& nodes, std::optional<std::uint64_t> excluded_source);

// A then B.
VectorTransform affine_concat(const VectorTransform& a, const VectorTransform& b);
// The width factor at a position along the path (0..1), interpolated; 1 without points.
float width_profile_factor_at(std::span<const std::array<float, 2>> points, float position);
// Two decimals with trailing zeros dropped, joined by spaces ("6 4", "2.5").
std::string format_number_list(std::span<const float> numbers);

// Object bounds per (node, transform), at most 256 entries, holding no node alive: an edited
// object is a new node and simply misses.
struct ObjectBoundsCache {
  struct Entry {
    std::weak_ptr<const VectorNode> node;
    VectorTransform transform{};
    std::optional<std::array<float, 4>> bounds;
    std::uint64_t stamp = 0;
  };
  std::vector<Entry> entries;
  std::uint64_t uses = 0;
};
inline constexpr std::size_t kMaxCachedBounds = 256;
using ObjectBoundsFn = std::function<std::optional<std::array<float, 4>>(const VectorObject&, const VectorTransform&)>;
std::optional<std::array<float, 4>> cached_object_bounds(ObjectBoundsCache& cache, const VectorNodeRef& node,
                                                         const VectorTransform& transform,
                                                         const ObjectBoundsFn& object_bounds);

}  // namespace quoril
