/*
 * Prunes a selection against the current trees, refreshes linked clones from their sources,
 * formats numbers and memoises object bounds. Pruning and clone syncing both gather facts in a
 * reading walk first and edit afterwards. Syncing repeats this in passes, because a clone can
 * itself be the source of another. The bounds cache belongs to the caller and is updated on hits
 * as well as on misses.
 */
#include "vector/object_selection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "vector/appearance_stack.h"
#include "vector/tree_copies.h"
#include "vector/tree_walk.h"

namespace quoril {

void retain_existing_object_ids(ObjectSelection& selection, std::span<const VectorNodeList> lists) {
  // The ids of all lists go into one pool, so the caller must pass each tree the selection may
  // refer to; ids from a tree left out are dropped.
  std::unordered_set<std::uint64_t> ids;
  std::unordered_map<std::uint64_t, const VectorObject*> objects;
  for (const VectorNodeList& list : lists)
    walk_vector_tree(list, [&](const VectorNode& n, std::span<const std::size_t>) {
      ids.insert(n.id());
      if (const VectorObject* o = n.object()) objects.try_emplace(o->id, o);
      return true;
    });
  // Sub-path and anchor are checked as indices: an entry still in range stays, and names whichever
  // anchor now has that index.
  auto anchor_exists = [&](std::uint64_t id, std::uint64_t sub, std::uint64_t anchor) {
    auto it = objects.find(id);
    if (it == objects.end()) return false;
    const std::vector<SubPath>& paths = object_path_geometry(*it->second);
    return sub < paths.size() && anchor < paths[sub].anchors.size();
  };
  std::erase_if(selection.ids, [&](std::uint64_t id) { return !ids.contains(id); });
  std::erase_if(selection.anchors,
                [&](const SelectedAnchorEntry& e) { return !anchor_exists(e.object_id, e.subpath, e.anchor); });
  std::erase_if(selection.anchor_parts, [&](const auto& e) { return !anchor_exists(e[0], e[1], e[2]); });
  if (selection.ids.empty() && selection.anchors.empty() && selection.anchor_parts.empty()) selection.layer.reset();
}

namespace {

// Bitwise float equality: a NaN equals a NaN, 0 and -0 differ.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_point(VectorPoint a, VectorPoint b) { return same_bits(a[0], b[0]) && same_bits(a[1], b[1]); }

// With == on floats, a clone holding a NaN coordinate would never match its source and would be
// rewritten in each pass.
bool same_subpaths(const std::vector<SubPath>& a, const std::vector<SubPath>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].closed != b[i].closed || a[i].anchors.size() != b[i].anchors.size()) return false;
    for (std::size_t k = 0; k < a[i].anchors.size(); ++k) {
      const Anchor& p = a[i].anchors[k];
      const Anchor& q = b[i].anchors[k];
      if (!same_point(p.pos, q.pos) || !same_point(p.in_handle, q.in_handle) || !same_point(p.out_handle, q.out_handle) ||
          p.kind != q.kind || !same_bits(p.corner_radius, q.corner_radius) || p.corner_style != q.corner_style)
        return false;
    }
  }
  return true;
}

const LiveClone* clone_link(const VectorObject& o) { return o.live ? std::get_if<LiveClone>(&*o.live) : nullptr; }

struct CloneRecord {
  std::uint64_t clone_id = 0;
  std::optional<std::pair<std::vector<SubPath>, std::vector<AppearanceItem>>> content;  // none: detach
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
};

}  // namespace

std::vector<std::uint64_t> sync_linked_clones(VectorNodeList& nodes, std::optional<std::uint64_t> excluded_source) {
  std::vector<const VectorObject*> leaves = collect_leaf_objects(nodes);
  if (std::none_of(leaves.begin(), leaves.end(), [](const VectorObject* o) { return clone_link(*o) != nullptr; }))
    return {};
  std::vector<std::uint64_t> changed;
  // Take A, its clone B and B's clone C, all in line. A change to A reaches B in the first pass
  // and C in the second, whatever their order in the tree; the third finds nothing and ends the
  // loop. The limit stops clones that feed each other without settling.
  for (int pass = 0; pass < kCloneSyncPasses; ++pass) {
    leaves = collect_leaf_objects(nodes);
    // Edits wait until the leaves have been compared, so the pointers in leaves are read only
    // before the tree changes; the next pass collects them again.
    std::vector<CloneRecord> records;
    for (const VectorObject* clone : leaves) {
      const LiveClone* link = clone_link(*clone);
      // Clones of the excluded source are left alone altogether, neither refreshed nor detached.
      if (!link || link->source_id == excluded_source) continue;
      // The o != clone test makes a clone linked to itself count as having no source, so it is
      // detached.
      auto source = std::find_if(leaves.begin(), leaves.end(),
                                 [&](const VectorObject* o) { return o->id == link->source_id && o != clone; });
      if (source == leaves.end()) {
        records.push_back({clone->id, std::nullopt});
        continue;
      }
      auto expected = object_world_geometry(**source);
      if (same_subpaths(clone->subpaths, expected.first) && rows_eq(clone->appearance.rows, expected.second) &&
          same_bits(clone->appearance.opacity, (*source)->appearance.opacity) &&
          clone->appearance.blend == (*source)->appearance.blend)
        continue;
      records.push_back({clone->id, std::move(expected), (*source)->appearance.opacity, (*source)->appearance.blend});
    }
    if (records.empty()) break;
    for (CloneRecord& r : records) {
      find_object_by_id(nodes, r.clone_id, [&](VectorObject& o) {
        if (!r.content) {
          // Dropping only the live link leaves the sub-paths and rows of the last sync in place.
          o.live.reset();
          return;
        }
        o.subpaths = std::move(r.content->first);
        o.appearance.rows = std::move(r.content->second);
        o.appearance.opacity = r.opacity;
        o.appearance.blend = r.blend;
      });
      if (std::find(changed.begin(), changed.end(), r.clone_id) == changed.end()) changed.push_back(r.clone_id);
    }
  }
  return changed;
}

VectorTransform affine_concat(const VectorTransform& a, const VectorTransform& b) { return compose_transforms(b, a); }

std::string format_number_list(std::span<const float> numbers) {
  std::string out;
  for (float v : numbers) {
    std::string text = fmt::format("{:.2f}", v);
    // The loop stops at the point, so 10.00 becomes 10 and not 1; inf and nan have no point and
    // stay as they are.
    if (text.find('.') != std::string::npos) {
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
    }
    if (!out.empty()) out += ' ';
    out += text;
  }
  return out;
}

std::optional<std::array<float, 4>> cached_object_bounds(ObjectBoundsCache& cache, const VectorNodeRef& node,
                                                         const VectorTransform& transform,
                                                         const ObjectBoundsFn& object_bounds) {
  cache.uses = cache.uses == ~std::uint64_t{0} ? 1 : cache.uses + 1;
  // The two owner_before tests compare control blocks. The weak_ptr keeps its block allocated, so
  // a new node cannot match the entry of a dead one. A hit skips object_bounds, whose result must
  // therefore depend on nothing but the object and the transform.
  for (ObjectBoundsCache::Entry& e : cache.entries)
    if (!e.node.owner_before(node) && !node.owner_before(e.node) && !e.node.expired() &&
        std::memcmp(e.transform.data(), transform.data(), sizeof transform) == 0) {
      e.stamp = cache.uses;
      return e.bounds;
    }
  // Entries of dead nodes are cleared first; a live one, that with the smallest stamp, goes only
  // if the cache is still full.
  if (cache.entries.size() >= kMaxCachedBounds) {
    std::erase_if(cache.entries, [](const ObjectBoundsCache::Entry& e) { return e.node.expired(); });
    if (cache.entries.size() >= kMaxCachedBounds)
      cache.entries.erase(std::min_element(cache.entries.begin(), cache.entries.end(),
                                           [](const auto& a, const auto& b) { return a.stamp < b.stamp; }));
  }
  std::optional<std::array<float, 4>> bounds;
  // A group gets an empty result without a call to object_bounds, and empty results are cached
  // too.
  if (const VectorObject* o = node->object()) bounds = object_bounds(*o, transform);
  cache.entries.push_back({node, transform, bounds, cache.uses});
  return bounds;
}

}  // namespace quoril
