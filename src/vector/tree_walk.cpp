/*
 * Finds, edits, visits and checks nodes of vector object trees. An edit by id first finds the
 * index path to the first node with that id, then makes the nodes along the path editable and runs
 * the change on the last one; edit_object and edit_group add a check of the node's kind and fill
 * in an EditResult. Collecting and counting are path searches whose test accepts no node. The
 * bounded checks share a depth limit and a node budget passed by reference, so several calls can
 * draw on one budget. The symbol edits walk down level by level instead.
 */
#include "vector/tree_walk.h"

#include <cmath>
#include <algorithm>
#include <optional>
#include <tuple>

namespace quoril {

// ---- search --------------------------------------------------------------------------------

namespace {

// Depth-first, list order, a group before its children; stops at the first node `stop`
// accepts and returns the index path to it.
std::optional<std::vector<std::size_t>> find_path(const VectorNodeList& roots,
                                                  const std::function<bool(const VectorNode&)>& stop) {
  std::optional<std::vector<std::size_t>> found;
  walk_vector_tree(roots, [&](const VectorNode& node, std::span<const std::size_t> path) {
    // For walk_vector_tree true means go on, the reverse of `stop`. The path is copied out here,
    // while the span handed to the callback is still current.
    if (!stop(node)) return true;
    found.emplace(path.begin(), path.end());
    return false;
  });
  return found;
}

std::optional<std::vector<std::size_t>> find_id_path(const VectorNodeList& roots, std::uint64_t id) {
  return find_path(roots, [id](const VectorNode& n) { return n.id() == id; });
}

}  // namespace

bool match_object_ids(const VectorNodeList& nodes, std::uint64_t id) { return find_id_path(nodes, id).has_value(); }

const VectorNode* find_node_by_id(const VectorNodeList& nodes, std::uint64_t id) {
  auto path = find_id_path(nodes, id);
  if (!path) return nullptr;
  const VectorNodeList* list = &nodes;
  const VectorNode* node = nullptr;
  // Follows the indices down from the roots: path {2, 0} is the first child of the third root.
  // After each group `list` becomes its children, ready for the next index.
  for (std::size_t i : *path) {
    node = (*list)[i].get();
    if (const VectorGroup* g = node->group()) list = &g->children;
  }
  return node;
}

// Null when no node has the id and also when the first node with it is a group.
const VectorObject* find_object_by_id(const VectorNodeList& nodes, std::uint64_t id) {
  const VectorNode* n = find_node_by_id(nodes, id);
  return n ? n->object() : nullptr;
}

const VectorGroup* find_group_by_id(const VectorNodeList& nodes, std::uint64_t id) {
  const VectorNode* n = find_node_by_id(nodes, id);
  return n ? n->group() : nullptr;
}

bool edit_node_by_id(VectorNodeList& nodes, std::uint64_t id, const std::function<void(VectorNode&)>& edit) {
  // The search runs on the unchanged tree, so an unknown id returns before anything is copied.
  auto path = find_id_path(nodes, id);
  if (!path) return false;
  VectorNodeList* list = &nodes;
  for (std::size_t step = 0; step < path->size(); ++step) {
    // Each node on the path is made editable from the root down, since a change to a child slot
    // may only be written into a parent that is no longer shared. This keeps the children in their
    // order, so the indices found before still hold.
    VectorNode& node = make_node_editable((*list)[(*path)[step]]);
    if (step + 1 == path->size()) {
      edit(node);
      break;
    }
    list = &node.group()->children;
  }
  return true;
}

// ---- members -------------------------------------------------------------------------------

namespace {

// `found` says that some node has the id. When that node is a group, `f` does not run, and `empty`
// keeps its initial value.
EditResult edit_object(VectorNodeList& nodes, std::uint64_t id, const std::function<void(VectorObject&, EditResult&)>& f) {
  EditResult r;
  r.found = edit_node_by_id(nodes, id, [&](VectorNode& n) {
    if (VectorObject* o = n.object()) {
      f(*o, r);
      // Read after `f`, so it describes the object as the edit left it.
      r.empty = o->subpaths.empty();
    }
  });
  return r;
}

// As with edit_object, an object carrying the id counts as found but is not passed to `f`.
EditResult edit_group(VectorNodeList& nodes, std::uint64_t id, const std::function<void(VectorGroup&, EditResult&)>& f) {
  EditResult r;
  r.found = edit_node_by_id(nodes, id, [&](VectorNode& n) {
    if (VectorGroup* g = n.group()) f(*g, r);
  });
  return r;
}

// Non-finite opacity reads as 1 and Pass Through as Normal.
void sanitize_group_composite(VectorGroup& g) {
  // The finite test comes first because clamp would let a NaN through. An opacity of 1.7 becomes 1
  // and -0.5 becomes 0, while either infinity reads as 1.
  g.opacity = std::isfinite(g.opacity) ? std::clamp(g.opacity, 0.0f, 1.0f) : 1.0f;
  if (g.blend == BlendMode::PassThrough) g.blend = BlendMode::Normal;
}

VectorPoint lerp(VectorPoint a, VectorPoint b, float t) { return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t}; }

}  // namespace

EditResult set_subpath_by_id(VectorNodeList& nodes, std::uint64_t id, const std::vector<Anchor>& anchors,
                             const VectorTransform& transform, std::size_t index, bool closed) {
  // The anchors arrive in another space, and `transform` takes them into the one the object's
  // sub-paths are stored in.
  return edit_object(nodes, id, [&](VectorObject& o, EditResult&) {
    SubPath sp{anchors, closed};
    for (Anchor& a : sp.anchors) {
      a.pos = apply_transform(transform, a.pos);
      a.in_handle = apply_transform(transform, a.in_handle);
      a.out_handle = apply_transform(transform, a.out_handle);
    }
    // An index past the end appends, whatever its size: index 5 on an object with two sub-paths
    // adds the third.
    if (index < o.subpaths.size())
      o.subpaths[index] = std::move(sp);
    else
      o.subpaths.push_back(std::move(sp));
    // Live data would go on describing the geometry from before the edit, so the object becomes a
    // plain path.
    o.live.reset();
  });
}

EditResult insert_anchor_by_id(VectorNodeList& nodes, std::uint64_t id, std::size_t sub, std::size_t h, float t) {
  return edit_object(nodes, id, [&](VectorObject& o, EditResult&) {
    // A NaN parameter would write NaN anchors into the document: leave the path as it is.
    if (!std::isfinite(t) || sub >= o.subpaths.size()) return;
    SubPath& sp = o.subpaths[sub];
    std::size_t count = sp.anchors.size();
    // Segment `h` runs from anchor `h` to the next one. Four anchors have three segments when open
    // and four when closed. Testing the count first also keeps `count - 1` from wrapping around at
    // zero.
    if (count < 2 || h >= (sp.closed ? count : count - 1)) return;
    t = std::clamp(t, 0.0f, 1.0f);
    // The last segment of a closed path ends at the first anchor: with four anchors and h = 3,
    // `next` is 0 and the new anchor goes in at index 4, the end of the list.
    std::size_t next = (h + 1) % count;
    Anchor& a = sp.anchors[h];
    Anchor& b = sp.anchors[next];
    VectorPoint p0 = a.pos, p1 = a.out_handle, p2 = b.in_handle, p3 = b.pos;
    // De Casteljau's subdivision, which splits the cubic without changing its shape. With
    // coordinates 0, 4, 8, 12 and t = 0.5, the first round gives 2, 6, 10, the second 4 and 8, and
    // the split point is 6.
    VectorPoint q0 = lerp(p0, p1, t), q1 = lerp(p1, p2, t), q2 = lerp(p2, p3, t);
    VectorPoint r0 = lerp(q0, q1, t), r1 = lerp(q1, q2, t), s = lerp(r0, r1, t);
    // Used as it stands when both handles rest on their anchors, so a straight segment stays free
    // of handles. The point still follows the cubic's parameter: between 0 and 100, t = 0.25 lands
    // on 15.625, not on 25.
    Anchor added{s, s, s, AnchorKind::Corner, 0.0f, CornerStyle::Round};
    if (!(p1 == p0 && p2 == p3)) {
      // The outer handles shrink to the first-round points, and the new anchor takes the
      // second-round points as its handles. Without this the two halves would not retrace the old
      // curve.
      a.out_handle = q0;
      b.in_handle = q2;
      added = Anchor{s, r0, r1, AnchorKind::Smooth, 0.0f, CornerStyle::Round};
    }
    // The insertion may move the anchors in memory, so `a` and `b` must be written before it and
    // not used after it.
    sp.anchors.insert(sp.anchors.begin() + std::ptrdiff_t(h + 1), added);
    // Reached only when an anchor was added; the early returns above leave the live data in place.
    o.live.reset();
  });
}

namespace {

// Runs a group composite edit, sanitises opacity and blend after it, and reports a change
// when any composite value ends up different.
EditResult edit_group_composite(VectorNodeList& nodes, std::uint64_t id, const std::function<void(VectorGroup&)>& f) {
  return edit_group(nodes, id, [&](VectorGroup& g, EditResult& r) {
    // The values are compared after sanitising, so asking for opacity 1.5 on a group already at 1
    // reports no change, while an edit that also repairs a stored NaN reports one.
    auto key = [](const VectorGroup& x) { return std::tuple(x.opacity, x.blend, x.isolate, x.clip_mode, x.symbol); };
    auto before = key(g);
    f(g);
    sanitize_group_composite(g);
    r.changed = !(key(g) == before);
  });
}

}  // namespace

EditResult set_group_opacity_by_id(VectorNodeList& nodes, std::uint64_t id, float opacity) {
  return edit_group_composite(nodes, id, [&](VectorGroup& g) { g.opacity = opacity; });
}

EditResult set_group_blend_by_id(VectorNodeList& nodes, std::uint64_t id, BlendMode blend) {
  return edit_group_composite(nodes, id, [&](VectorGroup& g) { g.blend = blend; });
}

EditResult set_group_isolate_by_id(VectorNodeList& nodes, std::uint64_t id, bool isolate) {
  return edit_group_composite(nodes, id, [&](VectorGroup& g) { g.isolate = isolate; });
}

EditResult set_group_clip_mode_by_id(VectorNodeList& nodes, std::uint64_t id, ClipMode mode) {
  return edit_group_composite(nodes, id, [&](VectorGroup& g) { g.clip_mode = mode; });
}

EditResult clear_symbol_link_by_id(VectorNodeList& nodes, std::uint64_t id) {
  // Only the link goes; the group keeps its children, name and transform as an ordinary group.
  return edit_group(nodes, id, [](VectorGroup& g, EditResult&) { g.symbol.reset(); });
}

EditResult release_clip_group_by_id(VectorNodeList& nodes, std::uint64_t id) {
  return edit_group(nodes, id, [](VectorGroup& g, EditResult& r) {
    // A group that does not clip is left as it is and reports no change.
    if (!g.clip) return;
    g.clip = false;
    // Puts the mode back to the plain one, so that no mask mode lingers on a group that no longer
    // clips.
    g.clip_mode = ClipMode::Clip;
    r.changed = true;
  });
}

EditResult make_clip_group_by_id(VectorNodeList& nodes, std::uint64_t id, ClipMode mode) {
  return edit_group(nodes, id, [mode](VectorGroup& g, EditResult&) {
    g.clip = true;
    g.clip_mode = mode;
    // Replaces whatever name the group had. The children are not touched, so the caller must
    // already have the mask in its place as the last child.
    g.name = mode == ClipMode::Clip ? "Clip group" : "Mask group";
  });
}

EditResult set_group_children_by_id(VectorNodeList& nodes, std::uint64_t id, const VectorNodeList& children) {
  return edit_group(nodes, id, [&](VectorGroup& g, EditResult&) { g.children = children; });
}

EditResult rename_group_by_id(VectorNodeList& nodes, std::uint64_t id, const std::string& name) {
  return edit_group(nodes, id, [&](VectorGroup& g, EditResult&) { g.name = name; });
}

EditResult rename_node_by_id(VectorNodeList& nodes, std::uint64_t id, const std::string& name) {
  EditResult r;
  // Groups and objects both have a `name`, so one generic visitor serves either kind.
  r.found = edit_node_by_id(nodes, id, [&](VectorNode& n) { std::visit([&](auto& p) { p.name = name; }, n.payload); });
  return r;
}

EditResult toggle_hidden_by_id(VectorNodeList& nodes, std::uint64_t id) {
  EditResult r;
  // Flips the current state, so a repeated call undoes the first. The children of a group keep
  // their own flags.
  r.found = edit_node_by_id(nodes, id, [](VectorNode& n) { std::visit([](auto& p) { p.hidden = !p.hidden; }, n.payload); });
  return r;
}

EditResult toggle_locked_by_id(VectorNodeList& nodes, std::uint64_t id) {
  EditResult r;
  r.found = edit_node_by_id(nodes, id, [](VectorNode& n) { std::visit([](auto& p) { p.locked = !p.locked; }, n.payload); });
  return r;
}

EditResult replace_node_by_id(VectorNodeList& nodes, std::uint64_t id, const VectorNode& replacement) {
  EditResult r;
  // The whole payload is replaced, id and kind included. If the replacement carries another id, a
  // later lookup of the old one no longer finds this node.
  r.found = edit_node_by_id(nodes, id, [&](VectorNode& n) { n.payload = replacement.payload; });
  return r;
}

EditResult replace_first_stroke_by_id(VectorNodeList& nodes, std::uint64_t id, const AppearanceItem& stroke) {
  return edit_object(nodes, id, [&](VectorObject& o, EditResult&) {
    for (AppearanceItem& row : o.appearance.rows)
      if (row.kind == AppearanceRowKind::Stroke) {
        row = stroke;
        // Stops at the first stroke row; later strokes stay, and an object without a stroke is
        // left as it was.
        return;
      }
  });
}

EditResult remove_width_point_by_id(VectorNodeList& nodes, std::uint64_t id, float position) {
  return edit_object(nodes, id, [&](VectorObject& o, EditResult& r) {
    for (AppearanceItem& row : o.appearance.rows) {
      if (row.kind != AppearanceRowKind::Stroke) continue;
      // Only the first stroke row counts. When it has no profile the edit ends here, even if a
      // later stroke has one.
      if (!row.width_profile) return;
      auto& points = *row.width_profile;
      std::optional<std::size_t> nearest;
      float best = 0;
      for (std::size_t i = 0; i < points.size(); ++i) {
        float d = std::fabs(points[i][0] - position);
        // The strict comparison lets the earlier of two equally near points win.
        if (!nearest || d < best) nearest = i, best = d;
      }
      // Removes a point only if it lies close to the position asked for: with points at 0, 0.5 and
      // 1, position 0.52 removes the middle one and 0.6 removes none. A NaN position makes `best`
      // NaN, which fails this test.
      if (nearest && best < 0.03f) {
        points.erase(points.begin() + std::ptrdiff_t(*nearest));
        r.changed = true;
      }
      // Taking the last point away drops the profile itself, so no empty list is left on the row.
      if (points.empty()) row.width_profile.reset();
      return;
    }
  });
}

EditResult translate_node_by_id(VectorNodeList& nodes, std::uint64_t id, float dx, float dy) {
  EditResult r;
  r.found = edit_node_by_id(nodes, id, [&](VectorNode& n) {
    std::visit([&](auto& p) {
      // Adds to the translation entries directly, so the move is measured in the parent's space: a
      // node scaled by 2 still shifts by `dx` there, not by twice as much.
      p.transform[4] += dx;
      p.transform[5] += dy;
    }, n.payload);
    r.changed = dx != 0 || dy != 0;
  });
  return r;
}

// ---- whole-tree visits ---------------------------------------------------------------------

namespace {

// One open list in the walk: where it stands, the next index to visit, and the transform that
// takes the list's space to the root's.
struct VisitLevel {
  const VectorNodeList* list;
  std::size_t next;
  VectorTransform to_root;
};

}  // namespace

void visit_leaves_with_transform(const VectorNodeList& roots,
                                 const std::function<void(const VectorObject&, const VectorTransform&)>& visit) {
  std::vector<VisitLevel> stack{{&roots, 0, kIdentityTransform}};
  while (!stack.empty()) {
    VisitLevel& top = stack.back();
    if (top.next == top.list->size()) {
      stack.pop_back();
      continue;
    }
    // The index advances before any group is entered, so the walk resumes with the next sibling
    // once that group's level is popped.
    const VectorNode& node = *(*top.list)[top.next++];
    // A hidden group is not entered, so its leaves are left out along with it.
    if (node.hidden()) continue;
    if (const VectorObject* o = node.object()) {
      // The outer transform is the left argument. With a group moved by 10 and a leaf in it moved
      // by 5, the leaf is reported with a move of 15.
      visit(*o, compose_transforms(top.to_root, o->transform));
      continue;
    }
    const VectorGroup& g = *node.group();
    // Computed before the push, which may reallocate the stack and leave `top` dangling.
    VectorTransform inner = compose_transforms(top.to_root, g.transform);
    stack.push_back({&g.children, 0, inner});
  }
}

// Leaves come in pre-order, hidden and locked ones included. The pointers refer into the given
// trees, so they hold only while those nodes stay alive and unreplaced.
std::vector<const VectorObject*> collect_leaf_objects(const VectorNodeList& roots) {
  std::vector<const VectorObject*> out;
  find_path(roots, [&](const VectorNode& n) {
    if (const VectorObject* o = n.object()) out.push_back(o);
    // Returning false keeps the search going, so every node is seen and no path results.
    return false;
  });
  return out;
}

std::size_t count_vector_nodes(const VectorNodeList& roots) {
  std::size_t n = 0;
  find_path(roots, [&](const VectorNode&) {
    ++n;
    return false;
  });
  return n;
}

// ---- bounded walks -------------------------------------------------------------------------

namespace {

// The frame every bounded walk shares; `test` runs on each node before its children.
WalkResult bounded_walk(const VectorNodeList& nodes, std::uint32_t level, std::uint64_t& budget,
                        const std::function<WalkResult(const VectorNode&)>& test) {
  // Checked before the list is read, so this also bounds the recursion itself; even an empty list
  // one level too deep is an error.
  if (level > kMaxWalkLevel) return std::unexpected(kWalkTooDeep);
  for (const VectorNodeRef& ref : nodes) {
    // Each node costs one unit, paid before its test. A budget of 3 admits three nodes and fails
    // on reaching the fourth. What is spent stays spent for the caller's next walk.
    if (budget == 0) return std::unexpected(kWalkOverBudget);
    --budget;
    if (auto r = test(*ref); !r) return r;
    if (const VectorGroup* g = ref->group())
      if (auto r = bounded_walk(g->children, level + 1, budget, test); !r) return r;
  }
  return {};
}

const VectorObject* first_leaf_with_id(const std::vector<VectorNodeList>& lists, std::uint64_t id) {
  for (const VectorNodeList& list : lists)
    for (const VectorObject* o : collect_leaf_objects(list))
      if (o->id == id) return o;
  return nullptr;
}

const LiveClone* clone_of(const VectorObject& o) {
  return o.live ? std::get_if<LiveClone>(&*o.live) : nullptr;
}

}  // namespace

WalkResult clone_object_subtree_bounded(const VectorNodeList& nodes, std::uint32_t level, std::uint64_t& budget) {
  // The test accepts every node, so this copies nothing: it only reports whether the trees fit the
  // depth limit and the budget.
  return bounded_walk(nodes, level, budget, [](const VectorNode&) -> WalkResult { return {}; });
}

WalkResult check_new_id_unused(const VectorNodeList& nodes, std::uint32_t level, std::uint64_t& budget,
                               std::uint64_t new_id) {
  return bounded_walk(nodes, level, budget, [new_id](const VectorNode& n) -> WalkResult {
    if (n.id() == new_id) return std::unexpected(kNewIdInUse);
    return {};
  });
}

WalkResult check_ungroup_clone_sources(const std::vector<VectorNodeList>& after, std::uint32_t level,
                                       std::uint64_t& budget, const std::unordered_set<std::uint64_t>& clone_sources,
                                       const std::unordered_map<std::uint64_t, VectorTransform>& previous) {
  for (const VectorNodeList& list : after) {
    auto r = bounded_walk(list, level, budget, [&](const VectorNode& n) -> WalkResult {
      const VectorObject* o = n.object();
      // Only leaves that serve as a clone's source matter here, and one with no recorded earlier
      // transform passes.
      if (!o || !clone_sources.contains(o->id)) return {};
      auto it = previous.find(o->id);
      if (it == previous.end()) return {};
      for (std::size_t i = 0; i < 6; ++i)
        if (!(it->second[i] == o->transform[i])) return std::unexpected(kUngroupMovesCloneSource);
      return {};
    });
    if (!r) return r;
  }
  return {};
}

WalkResult check_move_clone_sources(const VectorNodeList& moved, std::uint32_t level, std::uint64_t& budget,
                                    const std::vector<VectorNodeList>& before,
                                    const std::vector<VectorNodeList>& after) {
  return bounded_walk(moved, level, budget, [&](const VectorNode& n) -> WalkResult {
    const VectorObject* o = n.object();
    const LiveClone* clone = o ? clone_of(*o) : nullptr;
    if (!clone) return {};
    const VectorObject* was = first_leaf_with_id(before, clone->source_id);
    const VectorObject* now = first_leaf_with_id(after, clone->source_id);
    // A source absent from either state has nothing to compare, so it passes here;
    // check_clone_links_stay_together is the check that rejects a clone without its source.
    if (!was || !now) return {};
    for (std::size_t i = 0; i < 6; ++i)
      // A NaN on either side counts as moved, as the ungroup check counts it.
      if (!(std::fabs(was->transform[i] - now->transform[i]) <= 1e-5f))
        return std::unexpected(kMoveMovesCloneSource);
    return {};
  });
}

WalkResult collect_symbol_and_gradient_refs(const VectorNodeList& nodes, std::uint32_t level, std::uint64_t& budget,
                                            std::unordered_set<std::uint64_t>& symbols,
                                            std::unordered_set<std::uint64_t>& gradients) {
  return bounded_walk(nodes, level, budget, [&](const VectorNode& n) -> WalkResult {
    if (const VectorGroup* g = n.group()) {
      // An instance refers to its symbol through the group's link, while the rows below refer to
      // one through a pattern, and both end up in the same set. The sets are added to, not
      // cleared, and after a failed walk they hold what was found until then.
      if (g->symbol) symbols.insert(*g->symbol);
      return {};
    }
    for (const AppearanceItem& row : n.object()->appearance.rows) {
      if (const auto* gp = std::get_if<GradientPaint>(&row.paint); gp && gp->link) gradients.insert(*gp->link);
      if (const auto* pp = std::get_if<PatternPaint>(&row.paint)) symbols.insert(pp->symbol);
    }
    return {};
  });
}

namespace {

void edit_group_iteratively(VectorNodeList& nodes, std::uint64_t group_id, const std::function<void(VectorGroup&)>& f) {
  VectorNodeList* list = &nodes;
  while (true) {
    bool descended = false;
    for (VectorNodeRef& slot : *list) {
      // The slots are tried in order, and a node on this level with the id ends the search even
      // when it is an object, in which case nothing is edited.
      if (slot->id() == group_id) {
        if (VectorGroup* g = make_node_editable(slot).group()) f(*g);
        return;
      }
      const VectorGroup* g = slot->group();
      // Asks whether the group lies below before making this node editable, so only the path to it
      // is copied. Each pass of the outer loop goes one level deeper, without recursion.
      if (g && find_group_by_id(g->children, group_id)) {
        list = &make_node_editable(slot).group()->children;
        descended = true;
        break;
      }
    }
    if (!descended) return;
  }
}

}  // namespace

void make_symbol_instance(VectorNodeList& nodes, std::uint64_t group_id, const VectorNodeList& children,
                          std::uint64_t symbol_id, const std::string& name) {
  edit_group_iteratively(nodes, group_id, [&](VectorGroup& g) {
    g.children = children;
    // Content, link and name are set together, so the group shows the symbol's children from the
    // moment it refers to the symbol.
    g.symbol = symbol_id;
    g.name = name;
  });
}

void redefine_symbol_instance(VectorNodeList& nodes, std::uint64_t group_id, const VectorNodeList& children) {
  edit_group_iteratively(nodes, group_id, [&](VectorGroup& g) { g.children = children; });
}

WalkResult check_clone_links_stay_together(const std::vector<VectorNodeList>& lists,
                                           const std::unordered_set<std::uint64_t>& moved, std::size_t destination) {
  // Records the list each leaf is in before the move. It has to be complete before the second
  // pass, since a clone may come before its source or sit in another list.
  std::unordered_map<std::uint64_t, std::size_t> leaf_list;
  for (std::size_t i = 0; i < lists.size(); ++i)
    for (const VectorObject* o : collect_leaf_objects(lists[i])) leaf_list.try_emplace(o->id, i);
  for (std::size_t i = 0; i < lists.size(); ++i)
    for (const VectorObject* o : collect_leaf_objects(lists[i])) {
      const LiveClone* c = clone_of(*o);
      // `moved` is compared with leaf ids, so the leaves of a moved group have to be listed
      // themselves. Links with neither end moving are not checked.
      if (!c || (!moved.contains(o->id) && !moved.contains(c->source_id))) continue;
      // Works out where each end will be after the move. If clone 7 and source 3 are both in list
      // 0 and only 7 goes to list 1, the ends are 1 and 0 and the move is refused; if both go,
      // they are 1 and 1 and it passes.
      const std::size_t clone_after = moved.contains(o->id) ? destination : i;
      auto source = leaf_list.find(c->source_id);
      if (source == leaf_list.end()) return std::unexpected(kMoveSplitsCloneLink);
      const std::size_t source_after = moved.contains(c->source_id) ? destination : source->second;
      if (clone_after != source_after) return std::unexpected(kMoveSplitsCloneLink);
    }
  return {};
}

bool any_external_clone_of(const std::vector<VectorNodeList>& lists, const std::unordered_set<std::uint64_t>& ids) {
  for (const VectorNodeList& list : lists)
    for (const VectorObject* o : collect_leaf_objects(list))
      if (const LiveClone* c = clone_of(*o); c && !ids.contains(o->id) && ids.contains(c->source_id)) return true;
  return false;
}

bool any_clone_referencing(const std::vector<VectorNodeList>& lists, const std::vector<std::uint64_t>& ids) {
  // Copied into a set so that the lookup for each leaf stays cheap. Unlike any_external_clone_of,
  // a clone that is itself in `ids` counts here too.
  std::unordered_set<std::uint64_t> set(ids.begin(), ids.end());
  for (const VectorNodeList& list : lists)
    for (const VectorObject* o : collect_leaf_objects(list))
      if (const LiveClone* c = clone_of(*o); c && set.contains(c->source_id)) return true;
  return false;
}

}  // namespace quoril
