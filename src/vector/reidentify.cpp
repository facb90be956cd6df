/*
 * Gives the nodes, symbols and shared gradients of an artwork new ids and rewrites the references
 * between them. Numbering fills the id maps first, then remap rebuilds the trees from them; this
 * order matters because a reference can point forward or into another tree. An error ends the work
 * before any output is built. The first overload only reads its artwork, and the second wraps it
 * to replace the caller's lists.
 */
#include "vector/reidentify.h"

#include <unordered_map>
#include <unordered_set>

#include "vector/tree_copies.h"
#include "vector/tree_walk.h"

namespace quoril {

namespace {

using IdMap = std::unordered_map<std::uint64_t, std::uint64_t>;

// Old ids to new ones, in separate maps because the same number may name a node, a symbol and a
// gradient at once.
struct Maps {
  IdMap nodes, symbols, gradients;
  std::uint64_t cut_clones = 0;
};

// An id without an entry comes back unchanged, so a reference to a symbol or gradient outside this
// artwork keeps its number.
std::uint64_t mapped(const IdMap& map, std::uint64_t id) {
  auto it = map.find(id);
  return it == map.end() ? id : it->second;
}

// Recursion stays within the nesting the bounded walk has checked.
VectorNodeList remap(const VectorNodeList& nodes, Maps& m) {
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
    if (copy.live) {
      if (auto* clone = std::get_if<LiveClone>(&*copy.live)) {
        // mapped would keep an unknown source id, which could then name an unrelated object among
        // the new ids. A clone whose source was not numbered loses its link instead.
        if (auto it = m.nodes.find(clone->source_id); it != m.nodes.end()) {
          clone->source_id = it->second;
        } else {
          // Its sub-paths already hold the outline it showed.
          copy.live.reset();
          ++m.cut_clones;
        }
      }
    }
    for (AppearanceItem& row : copy.appearance.rows) {
      if (auto* g = std::get_if<GradientPaint>(&row.paint); g && g->link) g->link = mapped(m.gradients, *g->link);
      if (auto* p = std::get_if<PatternPaint>(&row.paint)) p->symbol = mapped(m.symbols, p->symbol);
    }
    out.push_back(make_vector_node(std::move(copy)));
  }
  return out;
}

std::expected<std::uint64_t, std::string> take_counter_id(std::uint64_t& counter) {
  if (counter == 0) return std::unexpected(kInvalidIdCounter);
  // The largest value is refused, so the increment cannot wrap to 0, which marks an invalid
  // counter.
  if (counter == ~std::uint64_t{0}) return std::unexpected(kNoUnusedResourceIds);
  return counter++;
}

}  // namespace

std::expected<ReidentifiedArtwork, std::string> reidentify_artwork(const VectorArtwork& artwork,
                                                                   const ArtworkIdCounters& counters,
                                                                   const VectorTransform& placement) {
  // Shared by the object list and the symbol trees, so an id used in two of them is a duplicate.
  // With counters.object = 10, three object nodes get 10 to 12, a symbol with two nodes gets 13
  // and 14, and next ends at 15.
  std::unordered_set<std::uint64_t> seen;
  std::uint64_t budget = kWalkBudget;
  Maps m;
  std::uint64_t next = counters.object;
  auto number = [&](const VectorNodeList& list) -> WalkResult {
    // The bounded walk counts and limits nodes; it yields no order, so ids are handed out by
    // the pre-order walk after it.
    if (auto ok = clone_object_subtree_bounded(list, 0, budget); !ok) return ok;
    std::optional<std::string> error;
    walk_vector_tree(list, [&](const VectorNode& n, std::span<const std::size_t>) {
      if (!seen.insert(n.id()).second) {
        error = kDuplicateObjectId;
        return false;
      }
      auto id = take_counter_id(next);
      if (!id) {
        error = id.error();
        return false;
      }
      m.nodes[n.id()] = *id;
      return true;
    });
    if (error) return std::unexpected(*error);
    return {};
  };
  if (auto ok = number(artwork.objects); !ok) return std::unexpected(ok.error());
  for (const SymbolDefinition& s : artwork.symbols)
    if (auto ok = number(s.roots); !ok) return std::unexpected(ok.error());
  std::uint64_t gradient_counter = counters.gradient;
  for (const SharedGradient& g : artwork.gradients) {
    auto id = take_counter_id(gradient_counter);
    if (!id) return std::unexpected(id.error());
    m.gradients[g.id] = *id;
  }
  std::uint64_t symbol_counter = counters.symbol;
  for (const SymbolDefinition& s : artwork.symbols) {
    auto id = take_counter_id(symbol_counter);
    if (!id) return std::unexpected(id.error());
    m.symbols[s.id] = *id;
  }

  ReidentifiedArtwork out;
  // The placement moves the objects only; symbol trees keep their own coordinates.
  out.artwork.objects = transform_nodes_copy(remap(artwork.objects, m), placement);
  for (const SymbolDefinition& s : artwork.symbols) {
    SymbolDefinition copy{s.name, remap(s.roots, m), m.symbols.at(s.id)};
    out.artwork.symbols.push_back(std::move(copy));
  }
  for (const SharedGradient& g : artwork.gradients) {
    SharedGradient copy = g;
    copy.id = m.gradients.at(g.id);
    out.artwork.gradients.push_back(std::move(copy));
  }
  out.next_object_id = next;
  // The count is complete only here, after remap has gone through the symbols as well as the
  // objects.
  out.clones_cut_loose = m.cut_clones;
  return out;
}

std::expected<void, std::string> reidentify_artwork(VectorNodeList& objects, std::vector<SymbolDefinition>& symbols,
                                                    std::vector<SharedGradient>& gradients) {
  // The lists are moved in, not copied. The other overload takes the artwork by const reference,
  // so on failure they can be moved back whole.
  VectorArtwork in{std::move(objects), std::move(gradients), std::move(symbols)};
  auto out = reidentify_artwork(in, {}, kIdentityTransform);
  if (!out) {
    objects = std::move(in.objects);
    symbols = std::move(in.symbols);
    gradients = std::move(in.gradients);
    return std::unexpected(out.error());
  }
  objects = std::move(out->artwork.objects);
  symbols = std::move(out->artwork.symbols);
  gradients = std::move(out->artwork.gradients);
  return {};
}

}  // namespace quoril
