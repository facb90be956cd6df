/*
 * Edits and queries on a tree of shared nodes. An edit inside a group works on a copy of its child
 * list and writes it back through make_node_editable only when something changed, so unaffected
 * branches stay shared; the bool results report such a change. Nodes moved between parents have
 * the transforms of the groups they leave composed onto their own, which keeps them in place on
 * the canvas. Grouping and moving between lists build a new tree and check nesting depth and clip
 * masks before returning it, so a refusal leaves the input as it was.
 */
#include "vector/object_commands.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "vector/leaf_walkers.h"
#include "vector/tree_copies.h"
#include "vector/tree_walk.h"
#include "vector/width_profiles.h"

namespace quoril {

namespace {

bool moves(const VectorNode& node, const std::set<std::uint64_t>& ids) {
  // Looks only at the node's own flags; hidden or locked ancestors are up to the walk that leads
  // here.
  return !node.hidden() && !node.locked() && ids.contains(node.id());
}

bool subtree_holds_any(const VectorNode& node, const std::set<std::uint64_t>& ids) {
  // Searches below the node, not the node itself, and ignores hidden and locked flags. A true
  // result can therefore still lead to an edit that changes nothing, which is why callers also
  // check what the inner edit returns.
  const VectorGroup* g = node.group();
  if (!g) return false;
  for (const VectorNodeRef& child : g->children)
    if (ids.contains(child->id()) || subtree_holds_any(*child, ids)) return true;
  return false;
}

bool restack(VectorNodeList& list, const std::set<std::uint64_t>& ids, ArrangeDirection direction) {
  // Kept for comparison, so that arranging nodes that are already in place reports no change.
  const VectorNodeList before = list;
  const auto moving = [&](const VectorNodeRef& n) { return moves(*n, ids); };
  switch (direction) {
    case ArrangeDirection::Front:
      // The end of the list is the front. Both partitions are stable: with A and C moving in A, b,
      // C, d, Front gives b, d, A, C and Back gives A, C, b, d.
      std::stable_partition(list.begin(), list.end(), [&](const VectorNodeRef& n) { return !moving(n); });
      break;
    case ArrangeDirection::Back:
      std::stable_partition(list.begin(), list.end(), moving);
      break;
    case ArrangeDirection::Backward:
      // Scanning upwards moves each node by one place at most and keeps neighbours together: a, B,
      // C becomes B, a, C and then B, C, a. Moving nodes already at the bottom stay, since they do
      // not pass each other.
      for (std::size_t i = 1; i < list.size(); ++i)
        if (moving(list[i]) && !moving(list[i - 1])) std::swap(list[i], list[i - 1]);
      break;
    case ArrangeDirection::Forward:
      // The mirror of Backward, scanned from the top. Scanned from the bottom, one node would be
      // swapped again at each step and carried all the way up.
      for (std::size_t i = list.size(); i-- > 1;)
        if (moving(list[i - 1]) && !moving(list[i])) std::swap(list[i], list[i - 1]);
      break;
  }
  return list != before;
}

}  // namespace

// Each id in the path has to be a direct child of the group before it, and an empty path gives the
// roots. `transform` is composed onto, not set, so the caller has to give it a starting value;
// after a null result it may hold the transforms of the first groups only.
const VectorNodeList* isolated_children(const VectorNodeList& roots, std::span<const std::uint64_t> path,
                                        VectorTransform* transform) {
  const VectorNodeList* list = &roots;
  for (std::uint64_t gid : path) {
    auto step = std::find_if(list->begin(), list->end(), [&](const VectorNodeRef& n) { return n->id() == gid; });
    const VectorGroup* g = step == list->end() ? nullptr : (*step)->group();
    if (!g || g->hidden || g->locked) return nullptr;
    if (transform) *transform = compose_transforms(*transform, g->transform);
    list = &g->children;
  }
  return list;
}

// Length of the longest leading part of the path that can still be entered: if the third of three
// groups has been deleted, hidden or locked, the result is 2.
std::size_t valid_isolation_depth(const VectorNodeList& roots, std::span<const std::uint64_t> path) {
  std::size_t depth = 0;
  while (depth < path.size() && isolated_children(roots, path.first(depth + 1))) ++depth;
  return depth;
}

// The path ends with `id` itself, so only a visible, unlocked group below groups of the same kind
// has one. The id of an object leads down to its parent, where no group holds it, and gives
// nullopt.
std::optional<std::vector<std::uint64_t>> isolation_path_to(const VectorNodeList& roots, std::uint64_t id) {
  std::vector<std::uint64_t> path;
  const VectorNodeList* list = &roots;
  while (list) {
    const VectorNodeList* next = nullptr;
    for (const VectorNodeRef& n : *list) {
      const VectorGroup* g = n->group();
      if (!g || g->hidden || g->locked || !node_contains_id(*n, id)) continue;
      // Tested before the push, so a returned path has at most kMaxIsolationDepth entries.
      if (path.size() == kMaxIsolationDepth) return std::nullopt;
      path.push_back(g->id);
      if (g->id == id) return path;
      next = &g->children;
      break;
    }
    list = next;
  }
  return std::nullopt;
}

bool edit_isolated_children(VectorNodeList& roots, std::span<const std::uint64_t> path,
                            const std::function<bool(VectorNodeList&)>& edit) {
  // With an empty path the callback works on the caller's list directly, so whatever it does
  // before returning false stays.
  if (path.empty()) return edit(roots);
  for (VectorNodeRef& slot : roots) {
    const VectorGroup* g = slot->group();
    if (!g || g->id != path.front()) continue;
    if (g->hidden || g->locked) return false;
    VectorNodeList children = g->children;
    // The callback got a copy of the child list, so when it returns false, the groups on the way
    // up are left alone and keep their shared nodes.
    if (!edit_isolated_children(children, path.subspan(1), edit)) return false;
    make_node_editable(slot).group()->children = std::move(children);
    return true;
  }
  return false;
}

bool step_node_in_list(VectorNodeList& nodes, std::uint64_t id, bool forward) {
  auto here = std::find_if(nodes.begin(), nodes.end(), [id](const VectorNodeRef& n) { return n->id() == id; });
  if (here != nodes.end()) {
    if ((*here)->hidden() || (*here)->locked()) return false;
    const std::size_t i = std::size_t(here - nodes.begin());
    // A node already at the end of its list in the wanted direction cannot step; it does not leave
    // its group.
    if (forward ? i + 1 >= nodes.size() : i == 0) return false;
    // The neighbour is passed whatever its flags, so a step past a hidden node counts as a change
    // although nothing visible moves.
    std::swap(nodes[i], nodes[forward ? i + 1 : i - 1]);
    return true;
  }
  for (VectorNodeRef& slot : nodes) {
    const VectorGroup* g = slot->group();
    if (!g || g->hidden || g->locked || !node_contains_id(*slot, id)) continue;
    VectorNodeList children = g->children;
    if (!step_node_in_list(children, id, forward)) return false;
    make_node_editable(slot).group()->children = std::move(children);
    return true;
  }
  return false;
}

bool arrange_in_list(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, ArrangeDirection direction) {
  bool changed = false;
  for (VectorNodeRef& slot : nodes) {
    const VectorNode& node = *slot;
    // Each list is arranged by itself, so nodes change places only with siblings. A group that
    // moves is not entered: it goes as a whole, and listed nodes inside it keep their order.
    if (!node.is_group() || node.hidden() || node.locked() || moves(node, ids) || !subtree_holds_any(node, ids))
      continue;
    VectorNodeList children = node.group()->children;
    if (!arrange_in_list(children, ids, direction)) continue;
    make_node_editable(slot).group()->children = std::move(children);
    changed = true;
  }
  // restack stands first so that it runs even when a nested list has already changed; the other
  // way round, || would skip it.
  return restack(nodes, ids, direction) || changed;
}

bool remove_nodes_by_id(VectorNodeList& nodes, const std::set<std::uint64_t>& ids) {
  // Hidden and locked nodes are removed as well, unlike in most edits here, so the caller has to
  // narrow `ids` to the nodes it really takes out, as gather_into does.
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
    // A listed group is taken whole, so its children do not appear as separate entries.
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

namespace {

// A copy of `node` whose own transform is `parent` composed with it.
VectorNodeRef under_transform(const VectorNodeRef& node, const VectorTransform& parent) {
  VectorNodeRef copy = node;
  // Detaches the copy from the shared node first, so the node still in the tree keeps its
  // transform.
  VectorNode& n = make_node_editable(copy);
  if (VectorGroup* g = n.group()) {
    g->transform = compose_transforms(parent, g->transform);
  } else {
    n.object()->transform = compose_transforms(parent, n.object()->transform);
  }
  return copy;
}

bool holds(const VectorNode& node, const std::set<std::uint64_t>& ids) {
  return ids.contains(node.id()) || subtree_holds_any(node, ids);
}

// The operands of one list in order, each with the transform from its parent to `to_root`.
void collect_operands(const VectorNodeList& list, const std::set<std::uint64_t>& ids, const VectorTransform& to_root,
                      std::vector<std::pair<VectorNodeRef, VectorTransform>>& out) {
  for (const VectorNodeRef& n : list) {
    if (n->hidden() || n->locked()) continue;
    if (ids.contains(n->id())) {
      // `to_root` holds the transforms of the enclosing groups only; the node's own is added to by
      // under_transform when the node is placed.
      out.push_back({n, to_root});
    } else if (const VectorGroup* g = n->group()) {
      collect_operands(g->children, ids, compose_transforms(to_root, g->transform), out);
    }
  }
}

// Gathers the operands found under `list` into a new group placed in `list` itself.
void gather_into(VectorNodeList& list, const std::set<std::uint64_t>& ids, VectorGroup group) {
  std::vector<std::pair<VectorNodeRef, VectorTransform>> operands;
  collect_operands(list, ids, kIdentityTransform, operands);
  std::set<std::uint64_t> taken;  // hidden or locked nodes with a listed id stay where they are
  for (auto& [node, t] : operands) {
    taken.insert(node->id());
    // A direct child of the list needs no change of space and goes in as the same shared node.
    group.children.push_back(t == kIdentityTransform ? node : under_transform(node, t));
  }
  const auto reachable = [](const VectorNodeRef& n) { return !n->hidden() && !n->locked(); };
  // The group takes the place of the last item that is an operand, or goes just above the
  // last one that holds operands.
  std::size_t at = list.size();
  // Finds the index the group will have once the operands are gone. In a, x, b with a and b taken,
  // only x stays below, so it goes to 1: x, group. In a, G, c with a and a child of G taken, G
  // itself stays, so the index is 0 + 1: G, group, c.
  for (std::size_t last = list.size(); last-- > 0;) {
    if (!reachable(list[last]) || !holds(*list[last], taken)) continue;
    std::size_t staying = 0;
    for (std::size_t i = 0; i < last; ++i) staying += !(reachable(list[i]) && taken.contains(list[i]->id()));
    at = staying + (taken.contains(list[last]->id()) ? 0 : 1);
    break;
  }
  // Runs after the index is worked out, which needs the list with the operands still in it.
  remove_nodes_by_id(list, taken);
  list.insert(list.begin() + std::ptrdiff_t(std::min(at, list.size())), make_vector_node(std::move(group)));
}

// True when every visible, unlocked operand in the tree is a direct child of `list`.
bool all_direct_children(const VectorNodeList& list, const std::set<std::uint64_t>& ids, std::size_t total) {
  // `total` counts the operands of the whole tree, so even one nested deeper makes the counts
  // differ.
  std::size_t here = 0;
  for (const VectorNodeRef& n : list)
    if (!n->hidden() && !n->locked() && ids.contains(n->id())) ++here;
  return here == total;
}

// Descends to the one group whose children hold every operand, and gathers there.
bool gather_in_common_parent(VectorNodeList& list, const std::set<std::uint64_t>& ids, std::size_t total,
                             VectorGroup& group) {
  if (all_direct_children(list, ids, total)) {
    gather_into(list, ids, std::move(group));
    return true;
  }
  for (VectorNodeRef& slot : list) {
    const VectorGroup* g = slot->group();
    // A listed group is an operand itself, so the new group cannot be placed inside it.
    if (!g || slot->hidden() || slot->locked() || ids.contains(g->id)) continue;
    std::vector<std::pair<VectorNodeRef, VectorTransform>> inside;
    collect_operands(g->children, ids, kIdentityTransform, inside);
    // Fewer than all means the operands are spread over several parents, and this group cannot be
    // the common one.
    if (inside.size() != total) continue;
    VectorNodeList children = g->children;
    // `group` is moved from only on the way to a true result, so after false the caller still has
    // it whole.
    if (!gather_in_common_parent(children, ids, total, group)) return false;
    make_node_editable(slot).group()->children = std::move(children);
    return true;
  }
  return false;
}

}  // namespace

std::expected<VectorNodeList, std::string> group_nodes(const VectorNodeList& nodes,
                                                        const std::set<std::uint64_t>& ids, std::uint64_t group_id) {
  std::vector<std::pair<VectorNodeRef, VectorTransform>> operands;
  collect_operands(nodes, ids, kIdentityTransform, operands);
  if (operands.empty()) return std::unexpected(kNothingToGroup);
  VectorGroup group;
  group.id = group_id;
  group.name = "Group " + std::to_string(group_id);
  VectorNodeList result = nodes;
  // Without a common parent the group goes into the root list, and each operand takes along the
  // transforms of the groups it leaves.
  if (!gather_in_common_parent(result, ids, operands.size(), group)) gather_into(result, ids, std::move(group));
  if (vector_nesting_depth(result) > kMaxVectorNesting) return std::unexpected(kGroupTooDeep);
  // Refuses, for example, to pull the mask out of an existing clipping group that stays behind.
  if (auto refusal = check_clip_group_integrity(nodes, result)) return std::unexpected(*refusal);
  return result;
}

std::expected<VectorNodeList, std::string> make_clip_group(const VectorNodeList& nodes,
                                                            const std::set<std::uint64_t>& ids, std::uint64_t group_id,
                                                            ClipMode mode) {
  std::vector<const VectorNode*> scoped;
  collect_scoped_nodes(nodes, ids, scoped);
  // Depth first in stacking order: the last one is the topmost.
  if (scoped.empty() || scoped.back()->is_group()) return std::unexpected(kClipTopMustBePath);
  // Grouping keeps the operands in the order of `scoped`, so the object checked above becomes the
  // last child, which is the place of the mask.
  auto grouped = group_nodes(nodes, ids, group_id);
  if (!grouped) return grouped;
  make_clip_group_by_id(*grouped, group_id, mode);
  return grouped;
}

bool release_clip_groups(VectorNodeList& nodes, const std::set<std::uint64_t>& ids) {
  bool changed = false;
  // The call stands before || so that each id is handled, also after an earlier one has changed
  // something.
  for (std::uint64_t id : ids) changed = release_clip_group_by_id(nodes, id).changed || changed;
  return changed;
}

bool set_node_flags(VectorNodeList& nodes, NodeFlag flag, bool value, const std::set<std::uint64_t>* ids) {
  bool changed = false;
  for (VectorNodeRef& slot : nodes) {
    // Without `ids` the walk sets the flag on the whole tree, hidden and locked groups included.
    // With `ids` a listed node gets the flag even while hidden or locked, so that it can be shown
    // or unlocked again.
    const bool listed = !ids || ids->contains(slot->id());
    const bool now = flag == NodeFlag::Hidden ? slot->hidden() : slot->locked();
    if (listed && now != value) {
      std::visit([&](auto& p) { (flag == NodeFlag::Hidden ? p.hidden : p.locked) = value; }, make_node_editable(slot).payload);
      changed = true;
    }
    // Read after the flag was written, since make_node_editable may have put another node in the
    // slot.
    const VectorGroup* g = slot->group();
    // With `ids`, a listed group takes the flag for itself and its children keep theirs; unlisted
    // groups that are hidden or locked are not entered.
    if (!g || (ids && (listed || g->hidden || g->locked))) continue;
    VectorNodeList children = g->children;
    if (set_node_flags(children, flag, value, ids)) {
      make_node_editable(slot).group()->children = std::move(children);
      changed = true;
    }
  }
  return changed;
}

bool split_compound_paths(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, std::uint64_t& counter,
                          std::vector<std::uint64_t>& released, std::optional<std::string>& refusal) {
  bool changed = false;
  VectorNodeList out;
  out.reserve(nodes.size());
  for (VectorNodeRef& slot : nodes) {
    if (slot->hidden() || slot->locked() || refusal) {
      out.push_back(std::move(slot));
      continue;
    }
    const VectorObject* o = slot->object();
    // Only plain objects are split. An object with live content is left alone, and so is one with
    // a single sub-path, which would merely get a new id.
    if (o && !o->live && o->subpaths.size() > 1 && ids.contains(o->id)) {
      for (std::size_t part = 0; part < o->subpaths.size(); ++part) {
        if (counter == 0) {
          refusal = "Invalid object ID counter";
          return false;
        }
        // Each piece gets a fresh id, and these new ids are what `released` reports; the id of the
        // split object is not used again.
        auto id = allocate_vector_id(counter);
        if (!id) {
          refusal = "The document has no unused object IDs";
          return false;
        }
        // Copied from the whole object, so each piece keeps its transform and strokes. An object
        // named Ring with two sub-paths becomes Ring 1 and Ring 2, in sub-path order at the same
        // place in the list.
        VectorObject piece = *o;
        piece.id = *id;
        piece.subpaths = {o->subpaths[part]};
        piece.name = o->name + " " + std::to_string(part + 1);
        for (AppearanceItem& row : piece.appearance.rows)
          if (row.kind == AppearanceRowKind::Fill) row.fill_rule = 0;
        out.push_back(make_vector_node(std::move(piece)));
        released.push_back(*id);
      }
      changed = true;
      continue;
    }
    if (const VectorGroup* g = slot->group()) {
      VectorNodeList children = g->children;
      if (split_compound_paths(children, ids, counter, released, refusal)) {
        make_node_editable(slot).group()->children = std::move(children);
        changed = true;
      }
    }
    out.push_back(std::move(slot));
  }
  if (refusal) return false;
  nodes = std::move(out);
  return changed;
}

namespace {

// Anchor bounds of a node in its list's space (handles included).
void grow_by_node_anchors(const VectorNode& node, const VectorTransform& t, std::array<float, 4>& box, bool& any) {
  auto grow = [&](const VectorTransform& m, VectorPoint p) {
    const VectorPoint q = apply_transform(m, p);
    // One non-finite point would spoil the whole box, so it is left out.
    if (!std::isfinite(q[0]) || !std::isfinite(q[1])) return;
    // The first usable point starts the box. Starting from zeros would pull the origin into it and
    // shift the mirror axis.
    if (!any) box = {q[0], q[1], q[0], q[1]};
    any = true;
    box = {std::min(box[0], q[0]), std::min(box[1], q[1]), std::max(box[2], q[0]), std::max(box[3], q[1])};
  };
  if (const VectorGroup* g = node.group()) {
    const VectorTransform inner = compose_transforms(t, g->transform);
    for (const VectorNodeRef& c : g->children) grow_by_node_anchors(*c, inner, box, any);
    return;
  }
  const VectorObject& o = *node.object();
  // The object's own transform places its anchors in the list's space.
  const VectorTransform inner = compose_transforms(t, o.transform);
  for (const SubPath& s : o.subpaths)
    for (const Anchor& a : s.anchors) {
      grow(inner, a.pos);
      grow(inner, a.in_handle);
      grow(inner, a.out_handle);
    }
}

void reflect_in_list(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, bool horizontal, bool& changed) {
  std::array<float, 4> box{};
  bool any = false;
  // All moving nodes of this list share one box, so they are mirrored as a unit and swap sides
  // instead of each turning over on the spot.
  for (const VectorNodeRef& n : nodes)
    if (moves(*n, ids)) grow_by_node_anchors(*n, kIdentityTransform, box, any);
  if (any) {
    const float cx = (box[0] + box[2]) * 0.5f, cy = (box[1] + box[3]) * 0.5f;
    // Maps x to 2 * cx - x: for a box from 10 to 30 the centre is 20, so 10 goes to 30 and 30 to
    // 10. The vertical case does the same with y.
    const VectorTransform mirror = horizontal ? VectorTransform{-1, 0, 0, 1, 2 * cx, 0}
                                              : VectorTransform{1, 0, 0, -1, 0, 2 * cy};
    for (VectorNodeRef& slot : nodes) {
      if (!moves(*slot, ids)) continue;
      // The mirror goes on the outside, after the node's own transform, because the box was
      // measured in the list's space.
      std::visit([&](auto& p) { p.transform = compose_transforms(mirror, p.transform); }, make_node_editable(slot).payload);
      changed = true;
    }
  }
  for (VectorNodeRef& slot : nodes) {
    const VectorGroup* g = slot->group();
    // Nodes inside an unlisted group are mirrored about their own centre, in that group's space. A
    // listed group has been mirrored whole above, and entering it would mirror its listed children
    // a second time.
    if (!g || slot->hidden() || slot->locked() || ids.contains(g->id) || !subtree_holds_any(*slot, ids)) continue;
    VectorNodeList children = g->children;
    bool inner = false;
    reflect_in_list(children, ids, horizontal, inner);
    if (inner) {
      make_node_editable(slot).group()->children = std::move(children);
      changed = true;
    }
  }
}

}  // namespace

bool reflect_nodes(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, bool horizontal) {
  bool changed = false;
  reflect_in_list(nodes, ids, horizontal, changed);
  return changed;
}

std::optional<Appearance> shared_appearance(std::span<const VectorNode* const> nodes) {
  std::optional<Appearance> out;
  for (const VectorNode* n : nodes) {
    const VectorObject* o = n->object();
    // Groups are passed over, so a selection of groups alone gives nullopt, the same result as
    // objects that differ.
    if (!o) continue;
    if (!out) {
      out = o->appearance;
      continue;
    }
    const Appearance& a = o->appearance;
    // The row counts are compared first, which keeps the indexing in the next loop within both
    // lists.
    bool same = a.opacity == out->opacity && a.blend == out->blend && a.rows.size() == out->rows.size();
    for (std::size_t i = 0; same && i < a.rows.size(); ++i) same = appearance_item_eq(a.rows[i], out->rows[i]);
    if (!same) return std::nullopt;
  }
  return out;
}

namespace {

const AppearanceItem* first_row_of(const Appearance& a, AppearanceRowKind kind) {
  for (const AppearanceItem& row : a.rows)
    if (row.kind == kind) return &row;
  return nullptr;
}

bool same_first_paint(const Appearance& a, const Appearance& reference, AppearanceRowKind kind) {
  const AppearanceItem* want = first_row_of(reference, kind);
  const AppearanceItem* have = first_row_of(a, kind);
  // Two appearances that both lack a row of this kind count as equal.
  if (!want) return !have;
  return have && paint_eq(have->paint, want->paint);
}

bool same_whole_appearance(const Appearance& a, const Appearance& r) {
  if (a.opacity != r.opacity || a.rows.size() != r.rows.size() || a.blend != r.blend) return false;
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    const AppearanceItem &x = a.rows[i], &y = r.rows[i];
    if (x.kind != y.kind) return false;
    // Fill rows are compared by visibility, fill rule and paint alone, so a difference in a fill's
    // other fields does not matter; other rows are compared in full.
    if (x.kind == AppearanceRowKind::Fill) {
      if (x.visible != y.visible || x.fill_rule != y.fill_rule || !paint_eq(x.paint, y.paint)) return false;
    } else if (!appearance_item_eq(x, y)) {
      return false;
    }
  }
  return true;
}

bool object_matches(const VectorObject& o, std::uint8_t mode, const std::optional<Appearance>& reference) {
  const bool plain = !o.live;
  switch (mode) {
    // Modes 0 to 3 compare with the reference and match nothing without one. Mode 7 picks groups
    // and is handled in match_objects, so here it falls to the default.
    case 0: return reference && same_first_paint(o.appearance, *reference, AppearanceRowKind::Fill);
    case 1: return reference && same_first_paint(o.appearance, *reference, AppearanceRowKind::Stroke);
    case 2: {
      if (!reference) return false;
      const AppearanceItem* want = first_row_of(*reference, AppearanceRowKind::Stroke);
      const AppearanceItem* have = first_row_of(o.appearance, AppearanceRowKind::Stroke);
      if (!want) return !have;
      return have && have->width == want->width;  // a NaN width never matches
    }
    case 3: return reference && same_whole_appearance(o.appearance, *reference);
    case 4: return plain;
    case 5:
      // `!plain` has to come first, since the tests after it read the live content, which a plain
      // object does not have.
      return !plain && !std::holds_alternative<LiveText>(*o.live) && !std::holds_alternative<LiveClone>(*o.live);
    case 6: return !plain && std::holds_alternative<LiveText>(*o.live);
    case 8: return !plain && std::holds_alternative<LiveClone>(*o.live);
    case 9: return plain && o.subpaths.size() > 1;
    default: return false;
  }
}

}  // namespace

void match_objects(const VectorNodeList& nodes, std::uint8_t mode, const std::optional<Appearance>& reference,
                   std::vector<std::uint64_t>& out) {
  for (const VectorNodeRef& n : nodes) {
    if (n->hidden() || n->locked()) continue;
    if (const VectorGroup* g = n->group()) {
      // Mode 7 reports a group without entering it, so groups nested inside are not listed. In the
      // other modes groups are only passed through.
      if (mode == 7)
        out.push_back(g->id);
      else
        match_objects(g->children, mode, reference, out);
      continue;
    }
    if (object_matches(*n->object(), mode, reference)) out.push_back(n->id());
  }
}

namespace {

void collect_subtree_ids(const VectorNode& node, std::unordered_set<std::uint64_t>& out) {
  // Takes in hidden and locked nodes too, since they travel with the group that holds them.
  out.insert(node.id());
  if (const VectorGroup* g = node.group())
    for (const VectorNodeRef& child : g->children) collect_subtree_ids(*child, out);
}

}  // namespace

std::expected<std::vector<VectorNodeList>, std::string> move_nodes_to_list(const std::vector<VectorNodeList>& lists,
                                                                           std::size_t destination,
                                                                           std::optional<std::uint64_t> group,
                                                                           const std::set<std::uint64_t>& ids) {
  if (destination >= lists.size()) return std::unexpected(kMoveDestinationUnusable);
  VectorNodeList moved;
  // The copies come out in the root space of their lists, ordered by list and then by stacking.
  // That order is also their order at the destination.
  for (const VectorNodeList& list : lists) copy_nodes_in_id_set(list, ids, kIdentityTransform, moved);
  if (moved.empty()) return std::unexpected(kNothingToMove);
  VectorTransform into = kIdentityTransform;
  if (group) {
    // A destination group that is moved itself, or lies inside something moved, would be gone
    // after the removal.
    for (const VectorNodeRef& n : moved)
      if (n->id() == *group || node_contains_id(*n, *group)) return std::unexpected(kMoveIntoItself);
    const auto world = find_group_transform(lists[destination], *group, kIdentityTransform);
    // Maps root space into the space of the group's children, so the nodes stay where they are
    // drawn: under a group shifted by 100, a node at 130 is placed at 30. A hidden, locked or
    // missing group has no transform here and is refused, like one that cannot be inverted.
    const auto inverse = world ? invert_affine_2d(*world) : std::nullopt;
    if (!inverse) return std::unexpected(kMoveDestinationUnusable);
    into = *inverse;
  }
  std::unordered_set<std::uint64_t> moved_ids;
  // Descendants count as moved as well, because a clone or its source may sit deep inside a moved
  // group.
  for (const VectorNodeRef& n : moved) collect_subtree_ids(*n, moved_ids);
  if (auto linked = check_clone_links_stay_together(lists, moved_ids, destination); !linked)
    return std::unexpected(linked.error());
  std::vector<VectorNodeList> after = lists;
  for (VectorNodeList& list : after) remove_nodes_by_id(list, ids);
  VectorNodeList placed;
  for (const VectorNodeRef& n : moved) placed.push_back(transform_node_copy(n, into));
  if (!group) {
    after[destination].insert(after[destination].end(), placed.begin(), placed.end());
  } else {
    // Looked up in the lists as they are after the removal, since that tree is the one being
    // changed.
    const VectorGroup* g = find_group_by_id(after[destination], *group);
    if (!g) return std::unexpected(kMoveDestinationUnusable);
    VectorNodeList children = g->children;
    children.insert(children.end(), placed.begin(), placed.end());
    set_group_children_by_id(after[destination], *group, children);
  }
  for (std::size_t i = 0; i < lists.size(); ++i) {
    // Runs over all lists: the sources can lose the mask of a clipping group, and the destination
    // can become too deep.
    if (vector_nesting_depth(after[i]) > kMaxVectorNesting) return std::unexpected(kGroupTooDeep);
    if (auto refusal = check_clip_group_integrity(lists[i], after[i])) return std::unexpected(*refusal);
  }
  std::uint64_t budget = kWalkBudget;
  // Clone sources are checked with both states at hand, before and after, so this has to wait
  // until the nodes are placed.
  if (auto ok = check_move_clone_sources(placed, 0, budget, lists, after); !ok) return std::unexpected(ok.error());
  return after;
}

bool ungroup_nodes(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, std::vector<std::uint64_t>& released) {
  bool changed = false;
  VectorNodeList out;
  out.reserve(nodes.size());
  for (VectorNodeRef& slot : nodes) {
    const VectorGroup* g = slot->group();
    if (!g || slot->hidden() || slot->locked()) {
      out.push_back(std::move(slot));
      continue;
    }
    if (ids.contains(g->id)) {
      for (const VectorNodeRef& child : g->children) {
        // The children take the group's place in its order, each with the group's transform
        // composed onto its own. They are not examined further, so a listed group directly inside
        // another listed one stays a group.
        out.push_back(g->transform == kIdentityTransform ? child : under_transform(child, g->transform));
        // Reports the freed children, not the groups that were dissolved.
        released.push_back(child->id());
      }
      changed = true;
      continue;
    }
    if (subtree_holds_any(*slot, ids)) {
      VectorNodeList children = g->children;
      if (ungroup_nodes(children, ids, released)) {
        make_node_editable(slot).group()->children = std::move(children);
        changed = true;
      }
    }
    out.push_back(std::move(slot));
  }
  // The slots were moved into `out`, so the list is replaced even when nothing changed; it then
  // holds the same nodes as before.
  nodes = std::move(out);
  return changed;
}

namespace {

// Every clipping group by id. Not bounded by the clipboard's 64-level walk: a document may
// nest groups 128 deep, and every edit of such a tree must still pass this check.
void survey_clip_groups(const VectorNodeList& nodes, std::map<std::uint64_t, ClipGroupRecord>& out) {
  for (const VectorNodeRef& n : nodes) {
    const VectorGroup* g = n->group();
    if (!g) continue;
    if (g->clip) out[g->id] = {!g->children.empty(), g->children.empty() ? 0 : g->children.back()->id(), g->children.size()};
    survey_clip_groups(g->children, out);
  }
}

}  // namespace

std::optional<std::string> check_clip_group_integrity(const VectorNodeList& before, const VectorNodeList& after) {
  std::map<std::uint64_t, ClipGroupRecord> was, now;
  survey_clip_groups(before, was);
  survey_clip_groups(after, now);
  // Groups made by this edit, released by it, or removed whole have no mask to lose.
  for (const auto& [id, record] : now) {
    auto old = was.find(id);
    if (old == was.end()) continue;
    const ClipGroupRecord& prior = old->second;
    if (record.has_children != prior.has_children) return kClipGroupIntegrity;
    // The mask is known by its id alone, so its content may change freely, but putting another
    // node on top of the group would make that node the mask.
    if (record.has_children && record.mask_id != prior.mask_id) return kClipGroupIntegrity;
    // A group that had content besides its mask has to keep some: going from 3 children to 2
    // passes, from 2 to 1 is refused. A group that held only its mask before is let through.
    if (prior.child_count >= 2 && record.child_count < 2) return kClipGroupIntegrity;
  }
  return std::nullopt;
}

}  // namespace quoril
