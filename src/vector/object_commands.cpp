#include "vector/object_commands.h"

#include <algorithm>

#include "vector/leaf_walkers.h"

namespace quoril {

namespace {

bool moves(const VectorNode& node, const std::set<std::uint64_t>& ids) {
  return !node.hidden() && !node.locked() && ids.contains(node.id());
}

bool subtree_holds_any(const VectorNode& node, const std::set<std::uint64_t>& ids) {
  const VectorGroup* g = node.group();
  if (!g) return false;
  for (const VectorNodeRef& child : g->children)
    if (ids.contains(child->id()) || subtree_holds_any(*child, ids)) return true;
  return false;
}

bool restack(VectorNodeList& list, const std::set<std::uint64_t>& ids, ArrangeDirection direction) {
  const VectorNodeList before = list;
  const auto moving = [&](const VectorNodeRef& n) { return moves(*n, ids); };
  switch (direction) {
    case ArrangeDirection::Front:
      std::stable_partition(list.begin(), list.end(), [&](const VectorNodeRef& n) { return !moving(n); });
      break;
    case ArrangeDirection::Back:
      std::stable_partition(list.begin(), list.end(), moving);
      break;
    case ArrangeDirection::Backward:
      for (std::size_t i = 1; i < list.size(); ++i)
        if (moving(list[i]) && !moving(list[i - 1])) std::swap(list[i], list[i - 1]);
      break;
    case ArrangeDirection::Forward:
      for (std::size_t i = list.size(); i-- > 1;)
        if (moving(list[i - 1]) && !moving(list[i])) std::swap(list[i], list[i - 1]);
      break;
  }
  return list != before;
}

}  // namespace

bool arrange_in_list(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, ArrangeDirection direction) {
  bool changed = false;
  for (VectorNodeRef& slot : nodes) {
    const VectorNode& node = *slot;
    if (!node.is_group() || node.hidden() || node.locked() || moves(node, ids) || !subtree_holds_any(node, ids))
      continue;
    VectorNodeList children = node.group()->children;
    if (!arrange_in_list(children, ids, direction)) continue;
    make_node_editable(slot).group()->children = std::move(children);
    changed = true;
  }
  return restack(nodes, ids, direction) || changed;
}

bool remove_nodes_by_id(VectorNodeList& nodes, const std::set<std::uint64_t>& ids) {
  bool changed = std::erase_if(nodes, [&](const VectorNodeRef& n) { return ids.contains(n->id()); }) > 0;
  for (VectorNodeRef& slot : nodes) {
    if (!subtree_holds_any(*slot, ids)) continue;
    VectorNodeList children = slot->group()->children;
    if (!remove_nodes_by_id(children, ids)) continue;
    make_node_editable(slot).group()->children = std::move(children);
    changed = true;
  }
  return changed;
}

void collect_scoped_nodes(const VectorNodeList& nodes, const std::set<std::uint64_t>& ids,
                          std::vector<const VectorNode*>& out) {
  for (const VectorNodeRef& n : nodes) {
    if (n->hidden() || n->locked()) continue;
    if (ids.contains(n->id())) {
      out.push_back(n.get());
    } else if (const VectorGroup* g = n->group()) {
      collect_scoped_nodes(g->children, ids, out);
    }
  }
}

std::vector<std::uint64_t> visible_unlocked_ids(const VectorNodeList& nodes) {
  std::vector<std::uint64_t> ids;
  for (const VectorNodeRef& n : nodes)
    if (!n->hidden() && !n->locked()) ids.push_back(n->id());
  return ids;
}

std::optional<std::string> check_clip_group_integrity(const VectorNodeList& before, const VectorNodeList& after) {
  auto old_table = clip_group_table(before);
  if (!old_table) return old_table.error();
  auto new_table = clip_group_table(after);
  if (!new_table) return new_table.error();
  for (const auto& [id, was] : *old_table) {
    auto now = new_table->find(id);
    if (now == new_table->end() || !was.has_children) continue;  // the whole group went: nothing is left to clip
    if (now->second.mask_id != was.mask_id) return kClipGroupIntegrity;
    if (was.child_count >= 2 && now->second.child_count < 2) return kClipGroupIntegrity;
  }
  return std::nullopt;
}

}  // namespace quoril
