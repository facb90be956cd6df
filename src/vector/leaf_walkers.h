// Walks over a graphic layer's object tree that the commands, overlays, renderer and panels
// share, and the point hit tests that find the object under the pointer.
//
// Each walker fixes the order nodes are met in, which nodes are skipped (with their
// subtrees), how world transforms compose on the way down (a group's transform applies to
// its children, an object's to its own geometry), and its limits.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

struct WorldLeaf {
  const VectorObject* object = nullptr;
  VectorTransform world = kIdentityTransform;
};

// Leaves of `node` that are not hidden and under no hidden group; locked ones included.
void visit_leaves_with_transform(const VectorNode& node, const VectorTransform& parent, bool hidden,
                                 std::vector<WorldLeaf>& out);

struct EditableLeaf {
  VectorNodeRef node;
  VectorTransform world = kIdentityTransform;
};
inline constexpr std::uint32_t kMaxEditableDepth = 64;
inline constexpr std::size_t kMaxEditableLeaves = 100'000;
// Visible, unlocked leaves at nesting depth 0 to 64, at most 100,000; a leaf whose world
// transform is singular is dropped.
void editable_node_leaves(const VectorNodeList& nodes, const VectorTransform& parent, std::uint32_t depth,
                          std::vector<EditableLeaf>& out);

void collect_visible_unlocked_leaves(const VectorNodeList& nodes, std::vector<const VectorObject*>& out);
// Visible, unlocked nodes whose id is listed; a listed group is taken whole, not searched.
void collect_nodes_by_id(const VectorNodeList& nodes, std::span<const std::uint64_t> ids, VectorNodeList& out);
// The same, as copies in the space of `nodes`' parent (the transform applied to each copy).
void copy_nodes_in_id_set(const VectorNodeList& nodes, const std::set<std::uint64_t>& ids,
                          const VectorTransform& parent, VectorNodeList& out);
// A copy of the node with `transform` composed onto its own (the node itself when it is the
// identity).
VectorNodeRef transform_node_copy(const VectorNodeRef& node, const VectorTransform& transform);

// The world transform of a visible, unlocked group's children.
std::optional<VectorTransform> find_group_transform(const VectorNodeList& nodes, std::uint64_t group_id,
                                                    const VectorTransform& parent);
// `nodes` itself without an id; else the children of the first group carrying it, hidden
// and locked groups included.
const VectorNodeList* group_children(const VectorNodeList& nodes, std::optional<std::uint64_t> group_id);

struct ClipGroupRecord {
  bool has_children = false;
  std::uint64_t mask_id = 0;  // the last child's id
  std::size_t child_count = 0;
  bool operator==(const ClipGroupRecord&) const = default;
};
// Every clipping group by id, within the clipboard's nesting and size limits.
std::expected<std::map<std::uint64_t, ClipGroupRecord>, std::string> clip_group_table(const VectorNodeList& nodes);

// ---- hit tests -----------------------------------------------------------------------------

// The geometry kernels a hit test needs: an object's canvas bounds under a transform, its
// flattened outlines, and the precise test of a point against them with the object's rows.
using FlatOutlines = std::vector<std::vector<VectorPoint>>;
struct HitKernels {
  std::function<std::optional<std::array<float, 4>>(const VectorObject&, const VectorTransform&)> bounds;
  std::function<FlatOutlines(const VectorObject&, const VectorTransform&)> flatten;
  std::function<bool(const std::vector<AppearanceItem>&, const FlatOutlines&, VectorPoint, float)> precise;
};

// Bounds and flattened geometry per (node stamp, world transform), built on first use, so
// repeated hover tests over one object cost one lookup. Owned per document.
struct ObjectHitCache {
  struct Key {
    std::uint64_t stamp = 0;
    VectorTransform world{};
    auto operator<=>(const Key&) const = default;
  };
  struct Entry {
    std::optional<std::array<float, 4>> bounds;  // min x, min y, max x, max y
    std::optional<FlatOutlines> flattened;
  };
  HitKernels kernels;
  std::map<Key, Entry> entries;
};

// Whether `point` picks the object leaf `node` drawn under `world`: rejected outside its
// bounds grown by its widest visible stroke and the tolerance, then tested precisely.
bool hit_test_vector_object(ObjectHitCache& cache, const VectorNode& node, const VectorTransform& world,
                            VectorPoint point, float tolerance);

enum class HitFilter : std::uint8_t { Any, TextOnly };
struct TopmostHit {
  VectorObject object;
  VectorTransform world = kIdentityTransform;
};
// The topmost visible, unlocked object under the point, searching last to first.
std::optional<TopmostHit> topmost_object_at(ObjectHitCache& cache, const VectorNodeList& nodes,
                                            const VectorTransform& parent, VectorPoint point, float tolerance,
                                            HitFilter filter);
// The hit object's id, then its groups from the innermost out.
std::optional<std::vector<std::uint64_t>> hit_path_at(ObjectHitCache& cache, const VectorNodeList& nodes,
                                                      VectorPoint point, float tolerance);

}  // namespace quoril
