/*
 * Finds, removes, replaces and extracts nodes in trees whose nodes are shared, and sets the paint
 * of appearance rows. Edits first ask whether a subtree holds a wanted id and make a group
 * editable only then, so other branches keep their identity. Export builds new groups around
 * shared members and leaves the source tree as it was.
 */
#include "vector/geometry/node_edits.h"

#include <algorithm>

namespace quoril {

namespace {

// The node's own id counts too, not just those of its descendants.
bool subtree_has(const VectorNode& node, const std::unordered_set<std::uint64_t>& ids) {
  std::vector<const VectorNode*> stack{&node};
  while (!stack.empty()) {
    const VectorNode* n = stack.back();
    stack.pop_back();
    if (ids.contains(n->id())) return true;
    if (const VectorGroup* g = n->group()) {
      for (const auto& c : g->children) stack.push_back(c.get());
    }
  }
  return false;
}

}  // namespace

void remove_objects_by_id(VectorNodeList& nodes, const std::unordered_set<std::uint64_t>& ids) {
  std::vector<VectorNodeList*> lists{&nodes};
  while (!lists.empty()) {
    VectorNodeList& list = *lists.back();
    lists.pop_back();
    // Erasing comes before the loop below takes pointers into the surviving groups. This list is
    // not changed again afterwards, so the pointers in lists stay valid.
    std::erase_if(list, [&](const VectorNodeRef& n) { return ids.contains(n->id()); });
    for (VectorNodeRef& slot : list) {
      if (!slot->is_group() || !subtree_has(*slot, ids)) continue;  // untouched: stays shared
      // A group that loses all its children this way stays in the list, empty.
      lists.push_back(&make_node_editable(slot).group()->children);
    }
  }
}

bool replace_node_by_id(VectorNodeList& nodes, std::uint64_t id, std::span<const VectorNodeRef> replacements) {
  const std::unordered_set<std::uint64_t> target{id};
  // Goes down one level per round. Nothing is made editable unless the id lies below it, so a
  // missing id leaves the whole tree unchanged.
  VectorNodeList* list = &nodes;
  while (true) {
    const auto hit = std::find_if(list->begin(), list->end(), [&](const VectorNodeRef& n) { return n->id() == id; });
    if (hit != list->end()) {
      const auto at = list->erase(hit);
      // The erase returns the place after the removed node, so the replacements fill the gap in
      // order: B replaced by X and Y turns A, B, C into A, X, Y, C. An empty span simply deletes
      // the node.
      list->insert(at, replacements.begin(), replacements.end());
      return true;
    }
    // The first group holding the id, in stored order, is the one the depth-first search
    // would reach first.
    VectorNodeList* next = nullptr;
    for (VectorNodeRef& slot : *list) {
      if (slot->is_group() && subtree_has(*slot, target)) {
        next = &make_node_editable(slot).group()->children;
        break;
      }
    }
    if (!next) return false;
    list = next;
  }
}

std::optional<std::pair<const VectorNodeList*, VectorTransform>> resolve_group_path(const VectorNodeList& nodes,
                                                                                   std::span<const std::uint64_t> ids) {
  // An empty chain gives the top-level list and the identity. The returned pointer refers into the
  // caller's tree and lasts only as long as that list does.
  const VectorNodeList* list = &nodes;
  VectorTransform t = kIdentityTransform;
  for (std::uint64_t id : ids) {
    const auto it = std::find_if(list->begin(), list->end(), [&](const VectorNodeRef& n) { return n->id() == id; });
    if (it == list->end()) return std::nullopt;
    const VectorGroup* g = (*it)->group();
    if (!g || g->hidden || g->locked) return std::nullopt;
    t = compose_transforms(t, g->transform);
    list = &g->children;
  }
  return std::pair{list, t};
}

namespace {

// A listed group is exported whole, so prune does not look inside it; this walk records the listed
// ids there, skipping hidden subtrees.
void collect_visible_listed_ids(const VectorNode& node, const std::unordered_set<std::uint64_t>& ids,
                                std::unordered_set<std::uint64_t>& found) {
  std::vector<const VectorNode*> stack{&node};
  while (!stack.empty()) {
    const VectorNode* n = stack.back();
    stack.pop_back();
    if (n->hidden()) continue;
    if (ids.contains(n->id())) found.insert(n->id());
    if (const VectorGroup* g = n->group()) {
      for (const auto& c : g->children) stack.push_back(c.get());
    }
  }
}

// Depth is bounded by the tree's nesting limit, which loaders enforce.
VectorNodeList prune(const VectorNodeList& nodes, const std::unordered_set<std::uint64_t>& ids,
                     std::unordered_set<std::uint64_t>& found, std::uint32_t depth) {
  VectorNodeList out;
  if (depth > kMaxVectorNesting) return out;
  for (const VectorNodeRef& n : nodes) {
    if (n->hidden()) continue;
    if (ids.contains(n->id())) {
      collect_visible_listed_ids(*n, ids, found);
      // The shared node itself goes out, with everything below it.
      out.push_back(n);
      continue;
    }
    const VectorGroup* g = n->group();
    if (!g) continue;
    VectorNodeList r = prune(g->children, ids, found, depth + 1);
    if (g->clip && !g->children.empty()) {
      const VectorNodeRef& clip_path = g->children.back();
      // The last child is the clip path and must stay last, so it is added when pruning dropped
      // it. It is matched by id because a pruned group is a new node with another address.
      if (std::none_of(r.begin(), r.end(), [&](const VectorNodeRef& x) { return x->id() == clip_path->id(); })) {
        r.push_back(clip_path);
      }
      // A clip path alone has nothing to clip. From A, B and the clip path, listing A keeps A and
      // the clip path; listing none leaves one node, and the group is dropped.
      if (r.size() < 2) continue;
    } else if (r.empty()) {
      continue;
    }
    // Pruned children go into a copy, since the original group is shared with the source tree.
    VectorGroup copy = *g;
    copy.children = std::move(r);
    out.push_back(make_vector_node(std::move(copy)));
  }
  return out;
}

}  // namespace

VectorNodeList export_set_subtree(const VectorNodeList& nodes, const std::unordered_set<std::uint64_t>& ids,
                                  std::unordered_set<std::uint64_t>& found) {
  // Starts at depth 1 for the top-level list. Ids are added to found without clearing it.
  return prune(nodes, ids, found, 1);
}

void set_first_paint_row(std::vector<AppearanceItem>& rows, PaintRow which, VectorPaint paint) {
  const AppearanceRowKind kind = which == PaintRow::Stroke ? AppearanceRowKind::Stroke : AppearanceRowKind::Fill;
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const AppearanceItem& r) { return r.kind == kind; });
  if (it != rows.end()) {
    // Only the paint and visibility change; an existing row keeps its width, dashes and other
    // settings.
    it->paint = std::move(paint);
    it->visible = true;
    return;
  }
  AppearanceItem row;
  row.kind = kind;
  row.paint = std::move(paint);
  row.visible = true;
  if (which == PaintRow::Stroke) {
    row.width = 1, row.miter_limit = 4, row.dash.clear(), row.dash_offset = 0, row.cap = 0, row.join = 0, row.align = 0;
    rows.push_back(std::move(row));
  } else {
    row.fill_rule = 0;
    // A new fill goes to the front of the rows, while a new stroke goes to the end.
    rows.insert(rows.begin(), std::move(row));
  }
}

}  // namespace quoril
