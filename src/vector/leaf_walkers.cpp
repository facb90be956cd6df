/*
 * Walks the node tree recursively, carrying the composed transform of the enclosing groups down to
 * each leaf. The collecting walks run in list order, bottom to top, while the hit tests run
 * backwards so that the topmost object wins. Most walks pass over a hidden or locked node together
 * with its subtree. Hit tests share a cache filled in stages: bounds first, flattened outlines
 * only once a point falls inside the grown bounds.
 */
#include "vector/leaf_walkers.h"

#include <algorithm>
#include <cmath>

#include "vector/tree_copies.h"
#include "vector/tree_predicates.h"
#include "vector/tree_walk.h"

namespace quoril {

namespace {

bool skipped(const VectorNode& n) { return n.hidden() || n.locked(); }

}  // namespace

// Recursion in these walks stays within the tree's nesting limit (kMaxVectorNesting), which
// every loaded and edited tree keeps.

void visit_leaves_with_transform(const VectorNode& node, const VectorTransform& parent, bool hidden,
                                 std::vector<WorldLeaf>& out) {
  if (const VectorGroup* g = node.group()) {
    VectorTransform inner = compose_transforms(parent, g->transform);
    // The flag is handed down, so a leaf under a hidden group is dropped however deep it lies.
    for (const VectorNodeRef& child : g->children) visit_leaves_with_transform(*child, inner, hidden || g->hidden, out);
    return;
  }
  const VectorObject& o = *node.object();
  if (hidden || o.hidden) return;
  // The leaf holds a plain pointer into the tree, valid only while that node is alive and
  // unchanged.
  out.push_back({&o, compose_transforms(parent, o.transform)});
}

void editable_node_leaves(const VectorNodeList& nodes, const VectorTransform& parent, std::uint32_t depth,
                          std::vector<EditableLeaf>& out) {
  if (depth > kMaxEditableDepth) return;
  for (const VectorNodeRef& n : nodes) {
    if (skipped(*n)) continue;
    // A nested call that stops here returns to a loop that meets the same test at its next node
    // that is not skipped, so the whole walk winds down without adding leaves.
    if (out.size() >= kMaxEditableLeaves) return;
    if (const VectorGroup* g = n->group()) {
      editable_node_leaves(g->children, compose_transforms(parent, g->transform), depth + 1, out);
      continue;
    }
    VectorTransform w = compose_transforms(parent, n->object()->transform);
    // The determinant test, negated so that NaN is dropped too. A scale of 0.001 on both axes
    // gives 1e-6 and stays; a scale of 0 on either axis gives 0 and goes.
    if (!(std::fabs(w[0] * w[3] - w[1] * w[2]) >= 1e-12f)) continue;
    out.push_back({n, w});
  }
}

void collect_visible_unlocked_leaves(const VectorNodeList& nodes, std::vector<const VectorObject*>& out) {
  for (const VectorNodeRef& n : nodes) {
    if (skipped(*n)) continue;
    if (const VectorGroup* g = n->group())
      collect_visible_unlocked_leaves(g->children, out);
    else
      out.push_back(n->object());
  }
}

void collect_nodes_by_id(const VectorNodeList& nodes, std::span<const std::uint64_t> ids, VectorNodeList& out) {
  for (const VectorNodeRef& n : nodes) {
    if (skipped(*n)) continue;
    // A listed group ends the descent here, so a listed child inside it is not added a second
    // time.
    if (id_listed(ids, n->id()))
      out.push_back(n);
    else if (const VectorGroup* g = n->group())
      collect_nodes_by_id(g->children, ids, out);
  }
}

VectorNodeRef transform_node_copy(const VectorNodeRef& node, const VectorTransform& transform) {
  // The identity case hands back the same shared node and makes no copy.
  if (transform == kIdentityTransform) return node;
  return transformed_node(*node, transform);
}

void copy_nodes_in_id_set(const VectorNodeList& nodes, const std::set<std::uint64_t>& ids,
                          const VectorTransform& parent, VectorNodeList& out) {
  for (const VectorNodeRef& n : nodes) {
    if (skipped(*n)) continue;
    if (ids.contains(n->id()))
      out.push_back(transform_node_copy(n, parent));
    else if (const VectorGroup* g = n->group())
      copy_nodes_in_id_set(g->children, ids, compose_transforms(parent, g->transform), out);
  }
}

std::optional<VectorTransform> find_group_transform(const VectorNodeList& nodes, std::uint64_t group_id,
                                                    const VectorTransform& parent) {
  for (const VectorNodeRef& n : nodes) {
    const VectorGroup* g = n->group();
    if (!g || skipped(*n)) continue;
    VectorTransform w = compose_transforms(parent, g->transform);
    // `w` already includes the group's own transform, so it maps the children's space, not the
    // space the group sits in. The search goes depth first and does not enter hidden or locked
    // groups.
    if (g->id == group_id) return w;
    if (auto found = find_group_transform(g->children, group_id, w)) return found;
  }
  return std::nullopt;
}

const VectorNodeList* group_children(const VectorNodeList& nodes, std::optional<std::uint64_t> group_id) {
  // The result points into the given list or tree, so an edit of that tree can leave it dangling.
  if (!group_id) return &nodes;
  const VectorGroup* g = find_group_by_id(nodes, *group_id);
  return g ? &g->children : nullptr;
}

std::expected<std::map<std::uint64_t, ClipGroupRecord>, std::string> clip_group_table(const VectorNodeList& nodes) {
  std::map<std::uint64_t, ClipGroupRecord> table;
  std::uint64_t budget = kWalkBudget;
  // A std::function, so that the lambda can call itself by name. The budget is shared by the whole
  // walk and pays for each node met, leaves included.
  std::function<WalkResult(const VectorNodeList&, std::uint32_t)> survey = [&](const VectorNodeList& list,
                                                                               std::uint32_t depth) -> WalkResult {
    if (depth > kMaxWalkLevel) return std::unexpected(kWalkTooDeep);
    for (const VectorNodeRef& n : list) {
      if (budget == 0) return std::unexpected(kWalkOverBudget);
      --budget;
      const VectorGroup* g = n->group();
      if (!g) continue;
      // The last child, the topmost one, is recorded as the mask; a clipping group without
      // children gets mask id 0.
      if (g->clip)
        table[g->id] = {!g->children.empty(), g->children.empty() ? 0 : g->children.back()->id(), g->children.size()};
      if (auto r = survey(g->children, depth + 1); !r) return r;
    }
    return {};
  };
  if (auto r = survey(nodes, 0); !r) return std::unexpected(r.error());
  return table;
}

// ---- hit tests -------------------------------------------------------------------------------

bool hit_test_vector_object(ObjectHitCache& cache, const VectorNode& node, const VectorTransform& world,
                            VectorPoint point, float tolerance) {
  const VectorObject* o = node.object();
  if (!o) return false;
  // Keyed by stamp and transform, so the same object under a new world transform gets its own
  // entry. The lookup creates an empty entry, and an object whose bounds come back empty is asked
  // again on the next test.
  ObjectHitCache::Entry& entry = cache.entries[{node.stamp, world}];
  if (!entry.bounds && cache.kernels.bounds) entry.bounds = cache.kernels.bounds(*o, world);
  if (!entry.bounds) return false;
  // The bounds grown by half the widest visible stroke (times its profile) and the tolerance.
  float widest = 0;
  for (const AppearanceItem& row : o->appearance.rows) {
    if (row.kind != AppearanceRowKind::Stroke || !row.visible || std::holds_alternative<NoPaint>(row.paint)) continue;
    float k = 1.0f;
    if (row.width_profile && !row.width_profile->empty()) {
      k = 0;
      // A profile can widen or narrow the stroke, so its largest factor counts: points 0.5 and 1.2
      // on a width of 10 give a half width of 6. A non-finite factor counts as 1.
      for (const auto& p : *row.width_profile) k = std::max(k, std::isfinite(p[1]) ? std::clamp(p[1], 0.0f, 1.5f) : 1.0f);
    }
    float half = k * row.width * 0.5f;
    if (half > widest) widest = half;
  }
  // At least one unit of margin remains for objects without a visible stroke at zero tolerance. A
  // half width of 6 and a tolerance of 2 give 8.
  float m = std::max(widest + tolerance, 1.0f);
  const auto& b = *entry.bounds;
  // Negated as a whole, so a NaN in the point or the bounds is a miss.
  if (!(point[0] >= b[0] - m && point[0] <= b[2] + m && point[1] >= b[1] - m && point[1] <= b[3] + m)) return false;
  if (!entry.flattened) {
    if (!cache.kernels.flatten) return false;
    entry.flattened = cache.kernels.flatten(*o, world);
  }
  return cache.kernels.precise && cache.kernels.precise(o->appearance.rows, *entry.flattened, point, tolerance);
}

std::optional<TopmostHit> topmost_object_at(ObjectHitCache& cache, const VectorNodeList& nodes,
                                            const VectorTransform& parent, VectorPoint point, float tolerance,
                                            HitFilter filter) {
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    const VectorNode& n = **it;
    if (skipped(n)) continue;
    if (const VectorGroup* g = n.group()) {
      // A group is not hit itself; when nothing inside it is hit, the search goes on with the
      // sibling below.
      if (auto hit = topmost_object_at(cache, g->children, compose_transforms(parent, g->transform), point, tolerance, filter))
        return hit;
      continue;
    }
    const VectorObject& o = *n.object();
    if (filter == HitFilter::TextOnly && !(o.live && std::holds_alternative<LiveText>(*o.live))) continue;
    VectorTransform w = compose_transforms(parent, o.transform);
    // The hit holds a copy of the object, so it outlasts later edits of the tree.
    if (hit_test_vector_object(cache, n, w, point, tolerance)) return TopmostHit{o, w};
  }
  return std::nullopt;
}

namespace {

bool hit_path(ObjectHitCache& cache, const VectorNodeList& nodes, const VectorTransform& parent, VectorPoint point,
              float tolerance, std::vector<std::uint64_t>& groups, std::vector<std::uint64_t>& result) {
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    const VectorNode& n = **it;
    if (skipped(n)) continue;
    if (const VectorGroup* g = n.group()) {
      groups.push_back(g->id);
      // `groups` is a stack of the ids entered so far. A miss pops this one again; after a hit it
      // can stay, since the result has been filled.
      if (hit_path(cache, g->children, compose_transforms(parent, g->transform), point, tolerance, groups, result))
        return true;
      groups.pop_back();
      continue;
    }
    if (!hit_test_vector_object(cache, n, compose_transforms(parent, n.object()->transform), point, tolerance)) continue;
    result.push_back(n.id());
    // Reversed to run from the innermost group out: object 9 in group 2 in group 1 gives 9, 2, 1.
    result.insert(result.end(), groups.rbegin(), groups.rend());
    return true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<std::uint64_t>> hit_path_at(ObjectHitCache& cache, const VectorNodeList& nodes,
                                                      VectorPoint point, float tolerance) {
  std::vector<std::uint64_t> groups, result;
  if (!hit_path(cache, nodes, kIdentityTransform, point, tolerance, groups, result)) return std::nullopt;
  return result;
}

}  // namespace quoril
