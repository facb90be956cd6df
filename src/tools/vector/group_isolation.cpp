/*
 * Finds the children of the group at the end of an id path in a tree of shared nodes, then
 * hit-tests, measures or edits them. Reads use resolve_isolation_path, which also gathers the
 * transform from the group's space to the layer's. Writes use edit_isolated_children, which
 * replaces groups on the path from the inside out once the edit has succeeded. Geometry given in
 * layer space passes through the inverse of the gathered transform before it is stored.
 */
#include "tools/vector/group_isolation.h"

#include <algorithm>

#include "tools/vector/object_picks.h"
#include "vector/geometry/node_bounds.h"
#include "vector/width_profiles.h"

namespace quoril {

namespace {

// The group on the path at this level, when the path may go through it.
const VectorGroup* open_path_group(const VectorNodeList& nodes, std::uint64_t id) {
  // The first node with the id settles the answer: an object, or a hidden or locked group, counts
  // the same as an id that is not there.
  for (const VectorNodeRef& n : nodes) {
    if (n->id() != id) continue;
    const VectorGroup* g = n->group();
    if (!g || g->hidden || g->locked) return nullptr;
    return g;
  }
  return nullptr;
}

// Runs `edit` on the innermost group's children, copying the groups on the way on write;
// false when the path breaks or `edit` changed nothing.
template <typename Edit>
bool edit_isolated_children(VectorNodeList& nodes, std::span<const std::uint64_t> path, Edit&& edit) {
  // Each level of recursion takes one id off the path, so an empty path means `nodes` is already
  // the list to edit.
  if (path.empty()) return edit(nodes);
  for (VectorNodeRef& slot : nodes) {
    if (slot->id() != path.front()) continue;
    const VectorGroup* g = slot->group();
    if (!g || g->hidden || g->locked) return false;
    // A copy of the children is edited first, so a refused edit leaves the slot shared.
    VectorNodeList children = g->children;
    if (!edit_isolated_children(children, path.subspan(1), edit)) return false;
    // Reached after every deeper level has succeeded, so a path that breaks further down discards
    // the copied children and leaves this group as it was.
    make_node_editable(slot).group()->children = std::move(children);
    return true;
  }
  return false;
}

}  // namespace

// The scope's `children` points into `nodes` rather than at a copy, so it must not be used once
// that list has been edited; `world` is a value and stays good.
std::optional<IsolatedScope> resolve_isolation_path(const VectorNodeList& nodes, std::span<const std::uint64_t> path) {
  IsolatedScope scope{&nodes, kIdentityTransform};
  for (std::uint64_t id : path) {
    const VectorGroup* g = open_path_group(*scope.children, id);
    if (!g) return std::nullopt;
    // The outer transform stays on the left, so a child's point goes through its nearest group
    // first and the outermost group last.
    scope.world = compose_transforms(scope.world, g->transform);
    scope.children = &g->children;
  }
  return scope;
}

std::optional<IsolatedHit> isolated_node_at(const VectorNodeList& nodes, std::span<const std::uint64_t> path,
                                            VectorPoint p, float tolerance) {
  const auto scope = resolve_isolation_path(nodes, path);
  if (!scope) return std::nullopt;
  const ObjectHitTest hit = [](const VectorObject& o, const VectorTransform& t, VectorPoint q, float tol) {
    return object_hit_at(o, t, q, tol);
  };
  const VectorNodeList& children = *scope->children;
  // Later children lie on top, so the walk runs backwards and stops at the first hit. A locked
  // child does not block the ones beneath it.
  for (std::size_t i = children.size(); i-- > 0;) {
    if (children[i]->locked()) continue;
    if (hit_test_node_tree(hit, *children[i], scope->world, p, tolerance))
      return IsolatedHit{children[i]->id(), children[i]->group() != nullptr};
  }
  return std::nullopt;
}

std::optional<BoundsRect> isolated_nodes_bounds(const VectorNodeList& nodes, std::span<const std::uint64_t> path,
                                                const std::set<std::uint64_t>& ids) {
  const auto scope = resolve_isolation_path(nodes, path);
  if (!scope) return std::nullopt;
  // Stays empty when no id matches or no matching child has bounds, so callers can tell nothing to
  // measure from a rectangle of zero size.
  std::optional<BoundsRect> out;
  for (const VectorNodeRef& n : *scope->children) {
    if (!ids.contains(n->id())) continue;
    const auto b = exact_node_bounds(*n, scope->world);
    if (!b) continue;
    if (!out) {
      out = b;
      continue;
    }
    *out = {std::min((*out)[0], (*b)[0]), std::min((*out)[1], (*b)[1]), std::max((*out)[2], (*b)[2]),
            std::max((*out)[3], (*b)[3])};
  }
  return out;
}

bool transform_isolated_nodes(VectorNodeList& nodes, std::span<const std::uint64_t> path,
                              const std::set<std::uint64_t>& ids, const VectorTransform& edit,
                              float stroke_scale) {
  const auto scope = resolve_isolation_path(nodes, path);
  if (!scope) return false;
  // A group flattened to zero scale has no inverse, and the edit is refused. Otherwise the child's
  // edit is inverse * edit * world: in a group scaled by 2, a layer move of 10 becomes a move of 5
  // in the group's space.
  const auto inverse = invert_affine_2d(scope->world);
  if (!inverse) return false;
  // The edit is made in the layer's space; the children keep their transforms in the group's.
  const VectorTransform local = compose_transforms(*inverse, compose_transforms(edit, scope->world));
  return edit_isolated_children(nodes, path, [&](VectorNodeList& children) {
    return transform_top_nodes(children, ids, local, stroke_scale);
  });
}

bool append_to_isolated_group(VectorNodeList& nodes, std::span<const std::uint64_t> path, VectorNodeRef node) {
  const auto scope = resolve_isolation_path(nodes, path);
  if (!scope) return false;
  const auto inverse = invert_affine_2d(scope->world);
  if (!inverse) return false;
  VectorNodeRef carried = node;
  {
    // transform_top_nodes works on a list and may put a new node in the slot, so the node is
    // wrapped in a list of one and read back. The inverse cancels the group's transform, which
    // keeps the node where it was drawn.
    VectorNodeList one{carried};
    transform_top_nodes(one, {node->id()}, *inverse);
    carried = one.front();
  }
  return edit_isolated_children(nodes, path, [&](VectorNodeList& children) {
    children.push_back(carried);
    return true;
  });
}

bool append_children_to_isolated_group(VectorNodeList& nodes, std::span<const std::uint64_t> path,
                                       const VectorNodeList& children) {
  // No inverse is needed, so this also works in a group with a singular transform. With an empty
  // path `into` is `nodes` itself, so `children` must be a different list.
  return edit_isolated_children(nodes, path, [&](VectorNodeList& into) {
    into.insert(into.end(), children.begin(), children.end());
    return true;
  });
}

}  // namespace quoril
