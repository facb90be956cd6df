/*
 * Answers questions about a vector node and what lies below it, collects ids, and changes single
 * objects. All tree walking goes through walk_subtree, whose callback returns a Step for each
 * node: go below it, pass over its subtree, or end the walk. any_node wraps this for plain tests
 * that enter every group until the first hit, while walks that must leave out hidden or locked
 * branches call walk_subtree themselves. The functions at the end look at one object or group and
 * leave any walking to their caller.
 */
#include "vector/tree_predicates.h"

#include <algorithm>

namespace quoril {

namespace {

// Skip leaves out the node's children but goes on with its siblings; Stop ends the whole walk and
// makes walk_subtree return true.
enum class Step : std::uint8_t { Descend, Skip, Stop };

// Pre-order over `node` and its subtree; `visit` decides per node whether to go below it.
// Returns true when some visit said Stop.
bool walk_subtree(const VectorNode& node, const std::function<Step(const VectorNode&)>& visit) {
  std::vector<const VectorNode*> stack{&node};
  while (!stack.empty()) {
    const VectorNode* n = stack.back();
    stack.pop_back();
    Step step = visit(*n);
    if (step == Step::Stop) return true;
    if (step == Step::Skip) continue;
    // Children are pushed last to first because the stack pops from the end. For children A, B, C
    // the pushes are C, B, A, so A and everything below it is visited before B.
    if (const VectorGroup* g = n->group())
      for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) stack.push_back(it->get());
  }
  return false;
}

bool any_node(const VectorNode& node, const std::function<bool(const VectorNode&)>& hit) {
  return walk_subtree(node, [&](const VectorNode& n) { return hit(n) ? Step::Stop : Step::Descend; });
}


// Null for a group, for an object without live data and for live data of another kind, so callers
// can test the result alone.
const LiveClone* clone_of(const VectorNode& n) {
  const VectorObject* o = n.object();
  return o && o->live ? std::get_if<LiveClone>(&*o->live) : nullptr;
}

const AdvancedLive* advanced_of(const VectorNode& n) {
  const VectorObject* o = n.object();
  if (!o || !o->live) return nullptr;
  const AdvancedBox* box = std::get_if<AdvancedBox>(&*o->live);
  // Unwraps the box first, then takes the address of the value inside, which stays owned by the
  // node.
  return box ? &**box : nullptr;
}

}  // namespace

bool id_listed(std::span<const std::uint64_t> ids, std::uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool match_object_ids(std::span<const std::uint64_t> ids, const VectorNode& node) {
  return any_node(node, [&](const VectorNode& n) { return id_listed(ids, n.id()); });
}

bool subtree_has_id(std::uint64_t id, const VectorNode& node) {
  return any_node(node, [&](const VectorNode& n) { return n.id() == id; });
}

// The result points into the given tree and lasts only as long as that node does.
const VectorNode* find_node_by_id(std::uint64_t id, const VectorNode& node) {
  const VectorNode* found = nullptr;
  any_node(node, [&](const VectorNode& n) {
    if (n.id() != id) return false;
    found = &n;
    return true;
  });
  return found;
}

std::optional<std::string> find_group_name(std::uint64_t group_id, const VectorNode& node) {
  std::optional<std::string> name;
  any_node(node, [&](const VectorNode& n) {
    const VectorGroup* g = n.group();
    // An object with the same id does not end the search; the walk goes on until a group matches.
    if (!g || g->id != group_id) return false;
    name = g->name;
    return true;
  });
  return name;
}

bool subtree_has_object(const VectorNode& node) {
  return any_node(node, [](const VectorNode& n) { return n.object() != nullptr; });
}

bool subtree_has_advanced(const VectorNode& node) {
  return any_node(node, [](const VectorNode& n) { return advanced_of(n) != nullptr; });
}

bool subtree_has_mesh(const VectorNode& node) {
  return any_node(node, [](const VectorNode& n) {
    const AdvancedLive* a = advanced_of(n);
    return a && std::holds_alternative<AdvMesh>(a->parameters);
  });
}

bool subtree_references_any(std::span<const std::uint64_t> ids, const VectorNode& node) {
  return any_node(node, [&](const VectorNode& n) {
    const LiveClone* c = clone_of(n);
    return c && id_listed(ids, c->source_id);
  });
}

bool subtree_has_clone_of(const OrderedIdSet& ids, const VectorNode& node) {
  return any_node(node, [&](const VectorNode& n) {
    const LiveClone* c = clone_of(n);
    return c && ids.contains(c->source_id);
  });
}

bool outside_clone_in_list(std::span<const std::uint64_t> ids, const VectorNode& node) {
  return any_node(node, [&](const VectorNode& n) {
    // Only the object's own id is tested. A clone inside a listed group still counts as outside
    // unless its own id is listed too, so callers list leaf ids.
    if (!n.object() || id_listed(ids, n.id())) return false;
    const LiveClone* c = clone_of(n);
    return c && id_listed(ids, c->source_id);
  });
}

bool outside_clone_in_set(const OrderedIdSet& ids, const VectorNode& node) {
  return any_node(node, [&](const VectorNode& n) {
    if (!n.object() || ids.contains(n.id())) return false;
    const LiveClone* c = clone_of(n);
    return c && ids.contains(c->source_id);
  });
}

bool is_clip_mask_in_subtree(std::uint64_t id, const VectorNode& node) {
  return any_node(node, [&](const VectorNode& n) {
    const VectorGroup* g = n.group();
    // The mask of a clipping group is its last child. The empty test must come first, since back()
    // on an empty list is undefined.
    return g && g->clip && !g->children.empty() && g->children.back()->id() == id;
  });
}

bool subtree_uses_pattern_symbol(std::uint64_t symbol_id, const VectorNode& node) {
  return any_node(node, [&](const VectorNode& n) {
    const VectorObject* o = n.object();
    if (!o) return false;
    return std::any_of(o->appearance.rows.begin(), o->appearance.rows.end(), [&](const AppearanceItem& row) {
      const PatternPaint* p = std::get_if<PatternPaint>(&row.paint);
      return p && p->symbol == symbol_id;
    });
  });
}

bool find_visible_unlocked_id(std::span<const std::uint64_t> ids, const VectorNode& node) {
  return walk_subtree(node, [&](const VectorNode& n) {
    // This test comes before the id test, so a listed node that is hidden or locked does not
    // match, and neither does anything beneath it, whatever its own flags say.
    if (n.hidden() || n.locked()) return Step::Skip;
    return id_listed(ids, n.id()) ? Step::Stop : Step::Descend;
  });
}

bool any_leaf_matches(const std::function<bool(const VectorObject&)>& predicate, const VectorNode& node) {
  return any_node(node, [&](const VectorNode& n) {
    const VectorObject* o = n.object();
    return o && predicate(*o);
  });
}

void collect_tree_ids(const VectorNodeList& nodes, OrderedIdSet& out) {
  // Adds to `out` without clearing it, so several lists can be gathered into one set.
  for (const VectorNodeRef& ref : nodes)
    walk_subtree(*ref, [&](const VectorNode& n) {
      out.insert(n.id());
      return Step::Descend;
    });
}

void collect_visible_listed_ids(std::span<const std::uint64_t> ids, const VectorNode& node,
                                std::unordered_set<std::uint64_t>& out) {
  walk_subtree(node, [&](const VectorNode& n) {
    // Skips the whole branch, so a visible child of a hidden group is not collected even when it
    // is listed.
    if (n.hidden()) return Step::Skip;
    if (id_listed(ids, n.id())) out.insert(n.id());
    return Step::Descend;
  });
}

void set_plain_subpaths(const std::vector<SubPath>& subpaths, VectorObject& object) {
  // The copy is made before `live` is reset, because `subpaths` may refer to output held inside
  // that live data; the other order could destroy the source before it is read.
  object.subpaths = subpaths;
  object.live.reset();
}

void collect_symbol_instances(std::uint64_t symbol_id, std::uint64_t excluded_group, std::size_t layer_index,
                              std::vector<std::pair<std::size_t, std::uint64_t>>& out, const VectorGroup& group) {
  // A group without a symbol link has an empty optional, which equals no id, not even 0.
  if (group.symbol == symbol_id && group.id != excluded_group) out.emplace_back(layer_index, group.id);
}

const AppearanceItem* find_pattern_row(const VectorObject& object) {
  for (const AppearanceItem& row : object.appearance.rows)
    if (std::holds_alternative<PatternPaint>(row.paint)) return &row;
  return nullptr;
}

void remap_pattern_symbols(std::span<const std::uint64_t> table, VectorObject& object) {
  for (AppearanceItem& row : object.appearance.rows) {
    PatternPaint* p = std::get_if<PatternPaint>(&row.paint);
    if (!p) continue;
    // With a table of {40, 41}, field 1 becomes 41 and field 2 turns the row grey. This step must
    // run once per object: afterwards the field holds an id, and a second run would read that id
    // as an index.
    if (p->symbol < table.size())
      p->symbol = table[p->symbol];
    else
      row.paint = SolidPaint{{128, 128, 128, 255}, std::nullopt, 1.0f};
  }
}

}  // namespace quoril
