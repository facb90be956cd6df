// The walk every object command starts from: the listed nodes that are reachable (visible and
// unlocked, under visible, unlocked groups), backmost first, each with the world transform
// of its parent. A listed group is taken whole, not searched.
#pragma once

#include <cstdint>
#include <set>

#include "vector/vector_node.h"

namespace quoril {

// `visit(node, parent_world)` for each listed reachable node.
template <class Visit>
void visit_scoped_nodes(const VectorNodeList& list, const std::set<std::uint64_t>& ids, const VectorTransform& parent,
                        Visit&& visit) {
  for (const VectorNodeRef& n : list) {
    if (n->hidden() || n->locked()) continue;
    if (ids.contains(n->id()))
      visit(n, parent);
    else if (const VectorGroup* g = n->group())
      visit_scoped_nodes(g->children, ids, compose_transforms(parent, g->transform), visit);
  }
}

}  // namespace quoril
