#include "vector/reidentify.h"

#include <unordered_map>
#include <unordered_set>

#include "vector/tree_walk.h"

namespace quoril {

namespace {

using IdMap = std::unordered_map<std::uint64_t, std::uint64_t>;

struct Maps {
  IdMap nodes, symbols, gradients;
};

std::uint64_t mapped(const IdMap& map, std::uint64_t id) {
  auto it = map.find(id);
  return it == map.end() ? id : it->second;
}

// Recursion stays within the nesting the bounded walk has checked.
VectorNodeList remap(const VectorNodeList& nodes, const Maps& m) {
  VectorNodeList out;
  out.reserve(nodes.size());
  for (const VectorNodeRef& n : nodes) {
    if (const VectorGroup* g = n->group()) {
      VectorGroup copy = *g;
      copy.id = mapped(m.nodes, g->id);
      if (copy.symbol) copy.symbol = mapped(m.symbols, *copy.symbol);
      copy.children = remap(g->children, m);
      out.push_back(make_vector_node(std::move(copy)));
      continue;
    }
    VectorObject copy = *n->object();
    copy.id = mapped(m.nodes, copy.id);
    if (copy.live)
      if (auto* clone = std::get_if<LiveClone>(&*copy.live)) clone->source_id = mapped(m.nodes, clone->source_id);
    for (AppearanceItem& row : copy.appearance.rows) {
      if (auto* g = std::get_if<GradientPaint>(&row.paint); g && g->link) g->link = mapped(m.gradients, *g->link);
      if (auto* p = std::get_if<PatternPaint>(&row.paint)) p->symbol = mapped(m.symbols, p->symbol);
    }
    out.push_back(make_vector_node(std::move(copy)));
  }
  return out;
}

}  // namespace

std::expected<void, std::string> reidentify_artwork(VectorNodeList& objects, std::vector<SymbolDefinition>& symbols,
                                                    std::vector<SharedGradient>& gradients) {
  std::unordered_set<std::uint64_t> seen;
  std::uint64_t budget = kWalkBudget;
  Maps m;
  std::uint64_t next = 1;
  auto number = [&](const VectorNodeList& list) -> WalkResult {
    // The bounded walk counts and limits nodes; it yields no order, so ids are handed out by
    // the pre-order walk after it.
    if (auto ok = clone_object_subtree_bounded(list, 0, budget); !ok) return ok;
    bool duplicate = false;
    walk_vector_tree(list, [&](const VectorNode& n, std::span<const std::size_t>) {
      if (!seen.insert(n.id()).second) {
        duplicate = true;
        return false;
      }
      m.nodes[n.id()] = next++;
      return true;
    });
    if (duplicate) return std::unexpected(kDuplicateObjectId);
    return {};
  };
  if (auto ok = number(objects); !ok) return std::unexpected(ok.error());
  for (const SymbolDefinition& s : symbols)
    if (auto ok = number(s.roots); !ok) return std::unexpected(ok.error());
  for (std::size_t i = 0; i < symbols.size(); ++i) m.symbols[symbols[i].id] = i + 1;
  for (std::size_t i = 0; i < gradients.size(); ++i) m.gradients[gradients[i].id] = i + 1;

  objects = remap(objects, m);
  for (SymbolDefinition& s : symbols) {
    s.id = m.symbols.at(s.id);
    s.roots = remap(s.roots, m);
  }
  for (SharedGradient& g : gradients) g.id = m.gradients.at(g.id);
  return {};
}

}  // namespace quoril
